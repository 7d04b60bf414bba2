/*
 * Draws every icon and picture of the designer in code with QPainter, so no image files are
 * needed. Each picture is a lambda that paints in a 16-unit square. drawn scales that square onto
 * a transparent pixmap of the requested size, and icon builds a QIcon from the same lambda at 16,
 * 24, 32 and 48 pixels. Shared shapes, such as the page, bars, cylinder, grid, lines, table and
 * graph, are combined by the public functions. toolIcon picks its drawing by key.
 */
#include "widgets/icons.h"

#include <QPainter>
#include <QPainterPath>

namespace sestral::designer {

namespace {

// The shared palette, used as pens, fills and their lighter or darker variants.
const QColor kInk(40, 52, 72);
const QColor kBlue(52, 101, 164);
const QColor kGreen(78, 154, 6);
const QColor kRed(204, 0, 0);
const QColor kAmber(237, 160, 0);

// Paints on a transparent square of the given size, in a 16-unit coordinate system.
template <class Paint>
QPixmap drawn(int size, Paint paint) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the 16-unit drawing onto the pixmap: at 32 pixels the factor is 2, so a point at (8, 8)
    // lands on pixel (16, 16).
    p.scale(size / 16.0, size / 16.0);
    paint(p);
    return pixmap;
}

template <class Paint>
QIcon icon(Paint paint) {
    QIcon result;
    // The same lambda is called once for each size, so it must draw the same thing every time it
    // runs.
    for (int size : {16, 24, 32, 48}) result.addPixmap(drawn(size, paint));
    return result;
}

// A page with a folded corner: the top edge stops 3 units short of the right, and a diagonal drops
// 3 units to meet the right edge.
void page(QPainter& p, QRectF r) {
    p.setPen(QPen(kInk, 0.8));
    p.setBrush(Qt::white);
    QPainterPath path;
    path.moveTo(r.topLeft());
    path.lineTo(r.right() - 3, r.top());
    path.lineTo(r.right(), r.top() + 3);
    path.lineTo(r.bottomRight());
    path.lineTo(r.bottomLeft());
    path.closeSubpath();
    p.drawPath(path);
}

// Three bars 2 units wide, 2.6 units apart, standing on bottom. With left 4.5 and bottom 13, the
// first bar spans x 4.5 to 6.5 and y 9 to 13.
void bars(QPainter& p, double left, double bottom) {
    p.setPen(Qt::NoPen);
    const QColor colours[] = {kBlue, kGreen, kAmber};
    const double heights[] = {4, 7, 5};
    for (int i = 0; i < 3; ++i) {
        p.setBrush(colours[i]);
        p.drawRect(QRectF(left + i * 2.6, bottom - heights[i], 2, heights[i]));
    }
}

// Draws the body and the bottom ellipse, then refills the body without a pen to cover the upper
// arc of the bottom ellipse. It then redraws the two sides and lays the lighter top ellipse over
// everything. Changing this order brings back the lines the refill hides.
void cylinder(QPainter& p, QRectF r) {
    p.setPen(QPen(kInk, 0.8));
    p.setBrush(QColor(214, 226, 240));
    p.drawRect(QRectF(r.left(), r.top() + 1.5, r.width(), r.height() - 3));
    p.drawEllipse(QRectF(r.left(), r.bottom() - 3, r.width(), 3));
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(r.left() + 0.4, r.top() + 1.5, r.width() - 0.8, r.height() - 3));
    p.setPen(QPen(kInk, 0.8));
    p.drawLine(QPointF(r.left(), r.top() + 1.5), QPointF(r.left(), r.bottom() - 1.5));
    p.drawLine(QPointF(r.right(), r.top() + 1.5), QPointF(r.right(), r.bottom() - 1.5));
    p.setBrush(QColor(236, 242, 250));
    p.drawEllipse(QRectF(r.left(), r.top(), r.width(), 3));
}

void squares(QPainter& p, int per, double cell) {
    p.setPen(QPen(kInk, 0.6));
    p.setBrush(kBlue.lighter(150));
    // Spreads the grid over 14 units: 2 per row gives a step of 7 with cells of 5.5 at 1 and 8; 4
    // per row gives a step of 3.5 with cells of 2.2.
    const double step = 14.0 / per;
    for (int y = 0; y < per; ++y)
        for (int x = 0; x < per; ++x) p.drawRect(QRectF(1 + x * step, 1 + y * step, cell, cell));
}

// Four rows at y 2.5, 6, 9.5 and 13. Rows with boxes start their line at 4.5; column rows split
// into two lines, 1 to 8 and 9.5 to 15.
void lines(QPainter& p, bool withBoxes, bool columns) {
    for (int i = 0; i < 4; ++i) {
        const double y = 2.5 + i * 3.5;
        if (withBoxes) {
            p.setPen(QPen(kInk, 0.6));
            p.setBrush(kBlue.lighter(150));
            p.drawRect(QRectF(1, y - 1, 2, 2));
        }
        p.setPen(QPen(kInk, 1));
        p.drawLine(QPointF(withBoxes ? 4.5 : 1, y), QPointF(columns ? 8 : 15, y));
        if (columns) p.drawLine(QPointF(9.5, y), QPointF(15, y));
    }
}

}  // namespace

QIcon reportIcon() {
    return icon([](QPainter& p) {
        page(p, QRectF(2.5, 0.5, 11, 15));
        bars(p, 4.5, 13);
        p.setPen(QPen(kInk, 0.7));
        p.drawLine(QPointF(4.5, 3), QPointF(10, 3));
        p.drawLine(QPointF(4.5, 4.8), QPointF(8.5, 4.8));
    });
}

// Keys must match exactly, case included; any other key gives a null QIcon.
QIcon toolIcon(const QString& key) {
    if (key == "Copy")
        return icon([](QPainter& p) {
            page(p, QRectF(1, 1, 9, 11));
            page(p, QRectF(6, 4, 9, 11));
        });
    if (key == "Delete")
        return icon([](QPainter& p) {
            p.setPen(QPen(kRed, 2.2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
            p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
        });
    if (key == "Large Icons") return icon([](QPainter& p) { squares(p, 2, 5.5); });
    if (key == "Small Icons") return icon([](QPainter& p) { squares(p, 4, 2.2); });
    if (key == "List") return icon([](QPainter& p) { lines(p, true, false); });
    if (key == "Details") return icon([](QPainter& p) { lines(p, false, true); });
    if (key == "Report Scheduler")
        return icon([](QPainter& p) {
            p.setPen(QPen(kInk, 1));
            p.setBrush(Qt::white);
            p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
            p.setPen(QPen(kBlue, 1.4, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(8, 8), QPointF(8, 3.8));
            p.drawLine(QPointF(8, 8), QPointF(11, 9.5));
        });
    if (key == "Database Manager")
        return icon([](QPainter& p) {
            cylinder(p, QRectF(2, 1, 9, 13));
            p.setPen(QPen(kAmber.darker(120), 1.6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(10, 14), QPointF(15, 9));
        });
    if (key == "Update Database")
        return icon([](QPainter& p) {
            cylinder(p, QRectF(1, 4, 9, 11));
            p.setPen(QPen(kGreen, 1.6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(13, 1.5), QPointF(13, 9));
            p.drawLine(QPointF(13, 9), QPointF(10.8, 6.8));
            p.drawLine(QPointF(13, 9), QPointF(15.2, 6.8));
        });
    return {};
}

// Unlike the icons, this is a single pixmap at the one size asked for.
QPixmap productArtwork(int size) {
    return drawn(size, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(31, 58, 95));
        p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 2.5, 2.5);
        const QColor colours[] = {kBlue.lighter(140), kGreen.lighter(130), kAmber, QColor(255, 255, 255)};
        const double heights[] = {5, 8, 6.5, 10.5};
        for (int i = 0; i < 4; ++i) {
            p.setBrush(colours[i]);
            p.drawRect(QRectF(2.5 + i * 3, 13.5 - heights[i], 2.2, heights[i]));
        }
        p.setPen(QPen(QColor(255, 255, 255, 200), 0.6));
        p.drawLine(QPointF(2, 13.8), QPointF(14, 13.8));
    });
}

QPixmap tipPicture(int size) {
    return drawn(size, [](QPainter& p) {
        p.setPen(QPen(kInk, 0.7));
        p.setBrush(QColor(255, 236, 139));
        p.drawEllipse(QRectF(3.5, 1, 9, 9));
        p.setBrush(QColor(190, 190, 190));
        p.drawRect(QRectF(6, 9.8, 4, 3.4));
        p.drawLine(QPointF(6, 11.5), QPointF(10, 11.5));
        p.setPen(QPen(kAmber.darker(110), 0.8, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 13.6), QPointF(8, 14.6));
    });
}

namespace {

void table(QPainter& p, QRectF r) {
    p.setPen(QPen(kInk, 0.7));
    p.setBrush(Qt::white);
    p.drawRect(r);
    p.setBrush(kBlue.lighter(160));
    p.drawRect(QRectF(r.left(), r.top(), r.width(), 2.5));
    // Row lines start 5 units below the top, below the header band, and repeat every 2.5 units.
    // For a table from 2 to 14 they fall at 7, 9.5 and 12.
    for (double y = r.top() + 5; y < r.bottom(); y += 2.5) p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
    p.drawLine(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.bottom()));
}

// One graph style drawn in a 16-unit square; depth adds a shadow behind the shapes.
void graph(QPainter& p, int shape, bool depth) {
    // Shapes: 1 line, 2 column, 3 bar, 4 area; any other value, 0 included, draws a pie. The four
    // values are shared by every shape.
    const QColor fill = kBlue.lighter(120);
    const QColor shade = kBlue.darker(150);
    const double values[] = {5, 9, 6.5, 11};
    p.setPen(QPen(kInk, 0.6));
    p.drawLine(QPointF(1.5, 14.5), QPointF(14.5, 14.5));
    p.drawLine(QPointF(1.5, 14.5), QPointF(1.5, 1.5));
    switch (shape) {
        case 1:  // line
        case 4: {  // area
            QPainterPath path;
            path.moveTo(2, 14.5 - values[0]);
            // Points sit at x 2, 6, 10 and 14, each value measured up from the axis at 14.5.
            for (int i = 1; i < 4; ++i) path.lineTo(2 + i * 4, 14.5 - values[i]);
            if (shape == 4) {
                path.lineTo(14, 14.5);
                path.lineTo(2, 14.5);
                path.closeSubpath();
                if (depth) {
                    p.setPen(Qt::NoPen);
                    p.setBrush(shade);
                    // The shadow is the same outline shifted up and to the right, drawn first so
                    // that the shape covers it.
                    p.drawPath(path.translated(1.8, -1.8));
                }
                p.setPen(QPen(kInk, 0.5));
                p.setBrush(fill);
            } else {
                if (depth) {
                    p.setPen(QPen(shade, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                    p.drawPath(path.translated(1.4, -1.4));
                }
                p.setPen(QPen(kRed, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                p.setBrush(Qt::NoBrush);
            }
            p.drawPath(path);
            break;
        }
        case 2:  // column
        case 3:  // bar
            for (int i = 0; i < 4; ++i) {
                const QRectF r = shape == 2 ? QRectF(2.5 + i * 3, 14.5 - values[i], 2, values[i])
                                            : QRectF(1.5, 2 + i * 3, values[i], 2);
                if (depth) {
                    p.setPen(Qt::NoPen);
                    p.setBrush(shade);
                    p.drawRect(r.translated(1.3, -1.3));
                }
                p.setPen(QPen(kInk, 0.4));
                p.setBrush(fill);
                p.drawRect(r);
            }
            break;
        default: {  // pie
            // With depth the pie is flattened to 11 by 8, and its shadow is drawn 2 units lower
            // behind it.
            const QRectF r(2.5, depth ? 3.5 : 2.5, 11, depth ? 8 : 11);
            if (depth) {
                p.setPen(Qt::NoPen);
                p.setBrush(shade);
                p.drawEllipse(r.translated(0, 2));
            }
            p.setPen(QPen(kInk, 0.5));
            const QColor colours[] = {kBlue, kGreen, kAmber};
            // Qt angles are in sixteenths of a degree, counted anticlockwise from three o'clock.
            // Starting at 90 puts the first slice at twelve o'clock, and 160 + 120 + 80 closes the
            // full circle.
            const int spans[] = {160, 120, 80};
            int start = 90;
            for (int i = 0; i < 3; ++i) {
                p.setBrush(colours[i]);
                p.drawPie(r, start * 16, spans[i] * 16);
                start += spans[i];
            }
        }
    }
}

}  // namespace

QIcon elementIcon(int kind) {
    // Kind 2 draws a page of lines, 3 a table, 4 a graph and 5 a table with a graph over it; any
    // other kind draws a folder.
    switch (kind) {
        case 2:
            return icon([](QPainter& p) {
                page(p, QRectF(2.5, 0.5, 11, 15));
                p.setPen(QPen(kInk, 0.9));
                for (double y = 4; y < 14; y += 2.5) p.drawLine(QPointF(4.5, y), QPointF(y > 12 ? 8.5 : 11.5, y));
            });
        case 3: return icon([](QPainter& p) { table(p, QRectF(1, 2, 14, 12)); });
        case 4: return icon([](QPainter& p) { graph(p, 2, false); });
        case 5:
            return icon([](QPainter& p) {
                table(p, QRectF(0.5, 0.5, 9, 9));
                // The inset graph is scaled by 0.68 from (5, 5), so it covers roughly 5 to 15.9.
                // The white square under it hides that corner of the table.
                p.translate(5, 5);
                p.scale(0.68, 0.68);
                p.setPen(Qt::NoPen);
                p.setBrush(Qt::white);
                p.drawRect(QRectF(0, 0, 16, 16));
                graph(p, 2, false);
            });
        default:
            return icon([](QPainter& p) {
                p.setPen(QPen(kInk, 0.7));
                p.setBrush(QColor(255, 236, 139));
                QPainterPath folder;
                folder.moveTo(1, 4);
                folder.lineTo(6, 4);
                folder.lineTo(7.5, 5.5);
                folder.lineTo(15, 5.5);
                folder.lineTo(15, 14);
                folder.lineTo(1, 14);
                folder.closeSubpath();
                p.drawPath(folder);
                p.setPen(QPen(kInk, 1.1));
                p.drawLine(QPointF(3.5, 9), QPointF(12.5, 9));
            });
    }
}

QIcon graphStyleIcon(int style) {
    // Styles 1 to 5 are the flat shapes and 6 to 10 the same shapes with depth. For example, style
    // 7 gives (6 % 5) + 1 = 2, a column with depth. Style 0 gives shape 0, which draws as a pie.
    return icon([style](QPainter& p) { graph(p, (style - 1) % 5 + 1, style > 5); });
}

// The head's tip is at y 2 for up, with a 4-unit-wide shaft below it; the down arrow mirrors it
// about the middle.
QIcon arrowIcon(bool up) {
    return icon([up](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        QPolygonF arrow;
        if (up)
            arrow << QPointF(8, 2) << QPointF(14, 9) << QPointF(10, 9) << QPointF(10, 14) << QPointF(6, 14)
                  << QPointF(6, 9) << QPointF(2, 9);
        else
            arrow << QPointF(8, 14) << QPointF(14, 7) << QPointF(10, 7) << QPointF(10, 2) << QPointF(6, 2)
                  << QPointF(6, 7) << QPointF(2, 7);
        p.drawPolygon(arrow);
    });
}

}  // namespace sestral::designer
