/*
 * Builds whole HTML pages as strings from a fixed table of translated words. The page functions
 * look up the row of their language, escape its words and pass a finished body to page(), which
 * puts the shared head, style sheet and title around it. The language is expected to come from
 * pagelanguage(), whose results are spelled exactly as the table's keys; another spelling falls
 * back to English. pagepolicy() hashes the same style text that page() embeds, so those two must
 * stay in step byte for byte. Nothing changes after start-up.
 */
#include "boardsserver/pages.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>

namespace boardsserver {

namespace {

// The rows are filled by position, so a new field needs a value at the same place in each row. The
// words are UTF-8 and are escaped when used. Each removal text must hold %1, which boardpage()
// replaces without checking that it is there.
struct wording {
    const char* language;  // as in <html lang>
    const char* locale;    // the date's month names
    // A Qt date format: text in single quotes is copied literally, so the Spanish form gives "5 de
    // marzo de 2030". The Croatian form ends in a full stop of its own, which is why that removal
    // sentence has none after %1.
    const char* dateform;  // the date as written in a sentence
    const char* removal;   // %1: the date
    const char* download;
    const char* missing;
    const char* front;
    const char* picture;   // the picture's text for those who cannot see it
    const char* toooften;
};

// Each page's few words in the board program's nine languages.
const wording wordings[] = {
    {"nl", "nl_NL", "d MMMM yyyy", "Dit bord wordt op %1 verwijderd.", "Afbeelding downloaden",
     "Dit bord bestaat niet of is verwijderd.", "Open het adres dat je van je leraar hebt gekregen om een bord te bekijken.",
     "Het bord", "Te veel verzoeken. Probeer het over een paar minuten opnieuw."},
    {"en", "en_GB", "d MMMM yyyy", "This board will be removed on %1.", "Download the picture",
     "This board does not exist or has been removed.", "Open the address your teacher gave you to see a board.",
     "The board", "Too many requests. Please try again in a few minutes."},
    {"de", "de_DE", "d. MMMM yyyy", "Diese Tafel wird am %1 gelöscht.", "Bild herunterladen",
     "Diese Tafel gibt es nicht oder sie wurde gelöscht.",
     "Öffne die Adresse, die du von deiner Lehrkraft bekommen hast, um eine Tafel zu sehen.", "Die Tafel",
     "Zu viele Anfragen. Bitte versuche es in ein paar Minuten noch einmal."},
    {"fr", "fr_FR", "d MMMM yyyy", "Ce tableau sera supprimé le %1.", "Télécharger l’image",
     "Ce tableau n’existe pas ou a été supprimé.", "Ouvre l’adresse que ton enseignant t’a donnée pour voir un tableau.",
     "Le tableau", "Trop de demandes. Réessaie dans quelques minutes."},
    {"es", "es_ES", "d 'de' MMMM 'de' yyyy", "Esta pizarra se eliminará el %1.", "Descargar la imagen",
     "Esta pizarra no existe o ha sido eliminada.", "Abre la dirección que te ha dado tu profesor para ver una pizarra.",
     "La pizarra", "Demasiadas solicitudes. Vuelve a intentarlo dentro de unos minutos."},
    {"hr", "hr_HR", "d. MMMM yyyy.", "Ova ploča bit će uklonjena %1", "Preuzmi sliku", "Ova ploča ne postoji ili je uklonjena.",
     "Otvori adresu koju ti je dao nastavnik da vidiš ploču.", "Ploča",
     "Previše zahtjeva. Pokušaj ponovno za nekoliko minuta."},
    {"it", "it_IT", "d MMMM yyyy", "Questa lavagna sarà rimossa in data %1.", "Scarica l’immagine",
     "Questa lavagna non esiste o è stata rimossa.", "Apri l’indirizzo che ti ha dato l’insegnante per vedere una lavagna.",
     "La lavagna", "Troppe richieste. Riprova tra qualche minuto."},
    {"pt-PT", "pt_PT", "d 'de' MMMM 'de' yyyy", "Este quadro será removido a %1.", "Descarregar a imagem",
     "Este quadro não existe ou foi removido.", "Abre o endereço que o teu professor te deu para veres um quadro.",
     "O quadro", "Demasiados pedidos. Tenta novamente daqui a alguns minutos."},
    {"pt-BR", "pt_BR", "d 'de' MMMM 'de' yyyy", "Este quadro será removido em %1.", "Baixar a imagem",
     "Este quadro não existe ou foi removido.", "Abra o endereço que seu professor passou para ver um quadro.",
     "O quadro", "Muitas solicitações. Tente de novo daqui a alguns minutos."},
};

// The match is exact, case included: "pt-BR" finds its row, "pt-br" does not.
const wording& wordingof(const std::string& language) {
    for (const wording& w : wordings)
        if (language == w.language) return w;
    // Row 1 is English, the fallback for a language not in the table, so the order of the first
    // two rows matters.
    return wordings[1];
}

// Changes ASCII letters alone, whatever the process locale; other bytes, such as those of UTF-8
// letters, pass unchanged.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// The one style sheet of every page; the policy names it by its hash.
const std::string pagestyle =
    "html{-webkit-text-size-adjust:100%}"
    "body{margin:0;font-family:sans-serif;color:#1d1d1d;background:#f4f4f4;line-height:1.4}"
    "header{background:#fff;border-bottom:1px solid #ddd;padding:.5em 1em}"
    "h1{font-size:1.2em;margin:0}"
    "img{display:block;width:100%;height:auto;background:#fff}"
    "p{margin:.8em 1em}"
    "a.download{display:inline-block;padding:.5em 1em;border:1px solid #888;border-radius:.3em;"
    "color:#1d1d1d;background:#fff;text-decoration:none}";

// Both kinds of quote are replaced too, so the result fits inside an attribute as well as between
// tags. Each input character is handled once, so the ampersands written here are not escaped
// again: a<b becomes a&lt;b.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// The title is escaped here, but the body goes in as it stands, so callers must escape the text
// they put in it.
std::string page(const std::string& language, const std::string& title, const std::string& body) {
    const std::string shown = title.empty() ? "Vimrano" : title;
    // The lang attribute comes from the row found, not from the argument, so a page that fell back
    // to English also says it is English. Nothing may be added between the style tags and the
    // style text, since the policy's hash covers all that stands between them.
    return "<!DOCTYPE html>\n<html lang=\"" + std::string(wordingof(language).language) +
           "\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<meta name=\"referrer\" content=\"no-referrer\">\n<title>" +
           escaped(shown) + "</title>\n<style>" + pagestyle + "</style>\n</head>\n<body>\n<header><h1>" + escaped(shown) +
           "</h1></header>\n" + body + "</body>\n</html>\n";
}

} // namespace

std::string pagelanguage(const std::string& accept) {
    // The ranges the browser names, each with its weight; the best one of ours wins, the first
    // named among equals.
    std::string best = "en";
    // Starting at 0 with a strict comparison below means that a range with q=0 is never chosen and
    // that equals keep the earlier one: "fr;q=0.5, de;q=0.8, nl;q=0.8" gives de.
    double bestweight = 0;
    std::size_t at = 0;
    // A header over 4096 bytes skips the loop and gets English. An empty header passes through
    // once with an empty item, which matches nothing.
    while (at <= accept.size() && accept.size() <= 4096) {
        std::size_t comma = accept.find(',', at);
        if (comma == std::string::npos) comma = accept.size();
        std::string item = accept.substr(at, comma - at);
        at = comma + 1;
        double weight = 1;
        const auto semi = item.find(';');
        if (semi != std::string::npos) {
            std::string q = item.substr(semi + 1);
            item = item.substr(0, semi);
            q.erase(std::remove(q.begin(), q.end(), ' '), q.end());
            // A range without q keeps weight 1. A q without a readable number counts as 0 and so
            // cannot win.
            if (q.rfind("q=", 0) == 0) weight = std::atof(q.c_str() + 2);
        }
        item.erase(std::remove_if(item.begin(), item.end(), [](char c) { return c == ' ' || c == '\t'; }), item.end());
        const std::string range = lower(item);
        std::string ours;
        // Portuguese comes first because it has two rows and its region decides: pt-br takes the
        // Brazilian one, while pt, pt-pt and others such as pt-ao take the European one. The other
        // languages ignore the region, so en-us counts as en.
        if (range == "pt-br") ours = "pt-BR";
        else if (range == "pt-pt" || range == "pt" || range.rfind("pt-", 0) == 0) ours = "pt-PT";
        else {
            const std::string primary = range.substr(0, range.find('-'));
            for (const char* l : {"nl", "en", "de", "fr", "es", "hr", "it"})
                if (primary == l) ours = l;
        }
        if (!ours.empty() && weight > bestweight) {
            best = ours;
            bestweight = weight;
        }
        if (comma == accept.size()) break;
    }
    return best;
}

// The id is put into the addresses and the file name unescaped, so it must hold only characters
// that need no escaping in HTML or in a URL.
std::string boardpage(const std::string& language, const std::string& title, const std::string& id, long long removalms) {
    const wording& w = wordingof(language);
    // The day is taken in the server's local time zone, so a moment near midnight can show a
    // different date on a server set to another zone.
    const QDate day = QDateTime::fromMSecsSinceEpoch(removalms).date();
    const std::string date = QLocale(QString::fromLatin1(w.locale)).toString(day, QString::fromLatin1(w.dateform)).toStdString();
    std::string removal = w.removal;
    // The date takes the place of the two characters of the mark. A text without the mark would
    // make replace() throw.
    removal.replace(removal.find("%1"), 2, date);
    const std::string picture = "/" + id + ".png";
    return page(language, title,
                "<main>\n<a href=\"" + picture + "\"><img src=\"" + picture + "\" alt=\"" + escaped(w.picture) +
                    "\"></a>\n<p>" + escaped(removal) + "</p>\n<p><a class=\"download\" href=\"" + picture +
                    "?download\" download=\"vimrano-" + id + ".png\">" + escaped(w.download) + "</a></p>\n</main>\n");
}

// Takes no id, so the answer is the same for a board that never existed and one that was removed.
std::string missingpage(const std::string& language, const std::string& title) {
    return page(language, title, "<main>\n<p>" + escaped(wordingof(language).missing) + "</p>\n</main>\n");
}

std::string frontpage(const std::string& language, const std::string& title) {
    return page(language, title, "<main>\n<p>" + escaped(wordingof(language).front) + "</p>\n</main>\n");
}

std::string toooftenpage(const std::string& language, const std::string& title) {
    return page(language, title, "<main>\n<p>" + escaped(wordingof(language).toooften) + "</p>\n</main>\n");
}

// The text is made on the first call and kept for the life of the process, so the reference stays
// valid; simultaneous first calls are safe by the language's rules for local statics. It reads
// pagestyle, so it must not be called while other files' globals are still being initialised.
const std::string& pagepolicy() {
    static const std::string policy = [] {
        // The browser hashes the content of the style element and applies it only when the result
        // equals this one. The style text is therefore hashed unchanged, in the standard Base64
        // that the policy syntax takes.
        const QByteArray hash =
            QCryptographicHash::hash(QByteArray::fromStdString(pagestyle), QCryptographicHash::Sha256).toBase64();
        return "default-src 'none'; img-src 'self'; style-src 'sha256-" + hash.toStdString() +
               "'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
    }();
    return policy;
}

} // namespace boardsserver
