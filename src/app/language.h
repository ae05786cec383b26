#pragma once
// The interface language: the designed Chinese (the default, no translator at all) or English (the
// embedded translation of both catalogues, and Qt's own dialog texts where Debian ships them).

#include <QString>
#include <QStringView>
#include <optional>

namespace rv {

enum class Language { Chinese, English };

// "zh", "en" or "auto" (English unless the system locale is Chinese); nothing for any other text.
std::optional<Language> parseLanguage(QStringView name);

// The language asked for: the --lang value when given, else RV4836_LANG when set and not empty, else
// Chinese. `error` gets a message (English, like the command line) for a value that is no language.
std::optional<Language> chooseLanguage(const QString& option, QString* error = nullptr);

// Installs the translators of `language` into the application (none for Chinese). Returns false when
// the embedded translation cannot be loaded. Call once, before any window is built.
bool installLanguage(Language language);

} // namespace rv
