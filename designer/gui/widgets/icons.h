// The designer's pictures, drawn here so that they look the same on every desktop and on
// the offscreen platform.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace sestral::designer {

// A report: a page with a small bar chart.
QIcon reportIcon();
// A tool bar button by its key ("Copy", "Delete", "Large Icons", "Small Icons", "List",
// "Details", "Report Scheduler", "Database Manager", "Update Database").
QIcon toolIcon(const QString& key);
// The product artwork of the About box and the light bulb of the tip dialog.
QPixmap productArtwork(int size);
QPixmap tipPicture(int size);
// A report element by its kind: 1 section, 2 text, 3 table, 4 graph, 5 table and graph.
QIcon elementIcon(int kind);
// The graph styles 1..10: line, column, bar, area and pie, flat (1..5) and in depth (6..10).
QIcon graphStyleIcon(int style);
// An arrow up or down (the outline's move buttons).
QIcon arrowIcon(bool up);

}  // namespace sestral::designer
