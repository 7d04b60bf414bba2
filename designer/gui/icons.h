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

}  // namespace sestral::designer
