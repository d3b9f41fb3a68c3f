/*
 * Turns the outcome of sharing a board into the message window's text and the QR code's text. A
 * non-empty id decides for success before the failure is looked at; without one the failure picks
 * the text. Host and file path go through messageliteral first, because the window reads "/" as
 * markup, while the QR text takes the host as written.
 */
#include "mainwindow/sharemessage.h"

#include <QDateTime>
#include <QLocale>

#include "services/globals.h"
#include "services/langtext.h"

namespace mainwindow {

std::string messageliteral(const std::string& text) {
    // "/" is written "::"; a colon next to a colon (its own or one of a written "/") is kept
    // apart from it by an empty tag, which shows nothing.
    std::string out;
    for (const char c : text) {
        const std::string piece = c == '/' ? "::" : std::string(1, c);
        if (!out.empty() && out.back() == ':' && piece[0] == ':') out += "<>";
        out += piece;
    }
    return out;
}

std::string removaldate(long long until, int langindex) {
    static const char* const locales[9] = {"nl_NL", "en_GB", "de_DE", "fr_FR", "es_ES",
                                           "hr_HR", "it_IT", "pt_PT", "pt_BR"};
    // An index outside 0 to 8 falls back to the program's default locale instead of reading past
    // the table.
    const QLocale locale = langindex >= 0 && langindex < 9 ? QLocale(QString::fromLatin1(locales[langindex])) : QLocale();
    // The day is that of this machine's time zone, so a moment near midnight can give another date
    // elsewhere.
    const QDate day = QDateTime::fromSecsSinceEpoch(until).toLocalTime().date();
    return locale.toString(day, QLocale::LongFormat).toStdString();
}

sharemessage sharemessagefor(const boardfiles::shareresult& r, const std::string& host, const std::string& boardsfile) {
    using boardfiles::sharefailure;
    const std::string shown = messageliteral(host);
    if (!r.id.empty()) {
        // Joined after the escaping, so its own "/" is already written "::": host "a.nl" and id
        // "x7" give "a.nl::?x7".
        const std::string address = shown + "::?" + r.id;
        std::string text;
        if (r.until > 0) {
            text = services::langtext(488, services::value(address),
                                      services::value(removaldate(r.until, services::config.langindex)));
        } else {
            // An older server says nothing of its keep period.
            text = services::langtext(57);
            const std::size_t at = text.find('%');
            // Only the first "%" is filled in; a text without one stays as it is.
            if (at != std::string::npos) text.replace(at, 1, address);
        }
        return {"<big>" + text, "http://" + host + "/?" + r.id};
    }
    const services::value server(shown);
    switch (r.failure) {
    case sharefailure::nosuchhost: return {services::langtext(481, server), ""};
    case sharefailure::noconnection: return {services::langtext(482, server), ""};
    case sharefailure::toobig: return {services::langtext(483, server), ""};
    case sharefailure::storefull: return {services::langtext(484, server), ""};
    case sharefailure::notboardsserver: return {services::langtext(485, server), ""};
    case sharefailure::badsite: {
        std::string text = services::langtext(486, server);
        if (!boardsfile.empty()) text += "//" + services::langtext(487, services::value(messageliteral(boardsfile)));
        return {text, ""};
    }
    // Both texts stay empty, so a stopped share carries no message.
    case sharefailure::stopped: return {"", ""};
    default: return {services::langtext(58) + "//" + shown, ""};
    }
}

} // namespace mainwindow
