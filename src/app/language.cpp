/*
 * Resolves a language name to a Language and loads the translators for it. chooseLanguage settles
 * which name applies and has parseLanguage read it, so "auto" works from the environment as well.
 * installLanguage needs the application object to exist, because the translators are parented to
 * it.
 */
#include "app/language.h"

#include "monitor/texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace rv {

std::optional<Language> parseLanguage(QStringView name) {
    if (name == u"zh")
        return Language::Chinese;
    if (name == u"en")
        return Language::English;
    if (name == u"auto")
        return QLocale::system().language() == QLocale::Chinese ? Language::Chinese : Language::English;
    return std::nullopt;
}

std::optional<Language> chooseLanguage(const QString& option, QString* error) {
    QString name = option;
    if (name.isEmpty())
        name = qEnvironmentVariable("RV4836_LANG");
    if (name.isEmpty())
        return Language::Chinese;
    const std::optional<Language> language = parseLanguage(name);
    // An unknown name yields no language rather than falling back to Chinese; on success the error
    // text is left untouched.
    if (!language && error)
        *error = monitor::texts::command_line::kBadLanguage.arg(name);
    return language;
}

bool installLanguage(Language language) {
    if (language == Language::Chinese)
        return true;
    // Owned by the application, so they live as long as it does.
    auto* own = new QTranslator(QCoreApplication::instance());
    if (!own->load(QStringLiteral(":/i18n/rv4836_en.qm"))) {
        delete own;
        return false;
    }
    QCoreApplication::installTranslator(own);
    // Qt's own texts are optional: if they fail to load, the translator is dropped and the result
    // is still true. Installed last, this one is searched first.
    auto* qt = new QTranslator(QCoreApplication::instance());
    if (qt->load(QLocale(QLocale::English), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    else
        delete qt;
    return true;
}

} // namespace rv
