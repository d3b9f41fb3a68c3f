// Printing the board: the whole board as shown, paper and ink, framed in black, on one page,
// as large as the printable area allows and centred.
#pragma once
#include <QRect>

class QPrinter;
class QWidget;

namespace boardfiles {

// Asks for a printer (no page numbers) and prints the visible board; a cancelled dialog prints
// and says nothing; a failed job says text 59.
void printboard(QWidget* owner);

// Prints the framed board on the printer's one page; false when the job or page failed.
bool printboardon(QPrinter& printer);

// Where a board of w x h pixels lies on a printable area of p x q printer pixels: scaled by the
// smaller of p / w and q / h and centred, halves away from zero.
QRect printplace(int w, int h, int p, int q);

} // namespace boardfiles
