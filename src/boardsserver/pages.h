// The pupils' pages: plain HTML and one fixed style sheet, no script and nothing loaded from
// elsewhere, in the language the browser asks for among the board program's nine.
#pragma once
#include <string>

namespace boardsserver {

// The language of the page for an Accept-Language header: one of nl, en, de, fr, es, hr, it,
// pt-PT, pt-BR; en when none of them is asked for.
std::string pagelanguage(const std::string& acceptlanguage);

// The page of a board: the picture at the width of the screen (a tap opens it alone, to be
// looked at closely), the date it will be removed (`removalms`, milliseconds since 1970), a
// link to download it.
std::string boardpage(const std::string& language, const std::string& title, const std::string& id, long long removalms);
// The page of an id that names no board (or one that was removed).
std::string missingpage(const std::string& language, const std::string& title);
// The page at "/": the title and a line on how to open a board.
std::string frontpage(const std::string& language, const std::string& title);
// The page of a client that asked too often.
std::string toooftenpage(const std::string& language, const std::string& title);

// The Content-Security-Policy every page and picture is sent with: nothing but this server's
// pictures and the pages' own style sheet.
const std::string& pagepolicy();

} // namespace boardsserver
