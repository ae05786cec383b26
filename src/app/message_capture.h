#pragma once
// A scoped capture of the designed window's message boxes: while it lives, every message box the
// window raises goes to `take` instead of being shown; when it goes, on every path, the hook that was
// there before is back. The batch's operator port holds one for one step: the messages of that step's
// designed handler become the step's result, and nothing else's.

#include <QString>
#include <functional>

namespace rv {

class frmMain;

class MessageCapture {
public:
    MessageCapture(frmMain& window, std::function<void(const QString& text)> take);
    ~MessageCapture();
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

private:
    frmMain& window_;
    std::function<void(const QString& text, const QString& title)> previous_;
};

} // namespace rv
