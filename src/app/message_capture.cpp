/*
 * Swaps the window's message box hook for one that passes the text on and drops the title, and
 * puts the former hook back on destruction. Captures may nest, but must end in reverse order, or
 * an older hook overwrites a newer one; the window must outlive the capture.
 */
#include "app/message_capture.h"

#include "app/frmMain.h"

#include <utility>

namespace rv {

MessageCapture::MessageCapture(frmMain& window, std::function<void(const QString& text)> take)
    : window_(window), previous_(std::exchange(
                           window.messageBoxHook,
                           [take = std::move(take)](const QString& text, const QString&) { take(text); })) {}

MessageCapture::~MessageCapture() {
    window_.messageBoxHook = std::move(previous_);
}

} // namespace rv
