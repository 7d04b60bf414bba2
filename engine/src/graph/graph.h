// The graphs of a report element: drawn from the element's graph data after its table, kept
// as GIF files in the run's graph folder, shown by an IMG tag in the HTML output and, in an
// RTF document, embedded as a metafile picture.
//
// Picture files are named "QXTemp<n>.GIF" with n a new number (the log database's counter
// of unique numbers), so no picture of an earlier run had the name (browsers keep pictures by
// their address). A run that has used up the numbers it reserved before its snapshot, or
// gets none, names its further pictures "QXTemp<n>_<k>.GIF", a form the counter never
// gives: n the last number it holds (a random one when it never had one), k counting on.
// Every picture file is created new; a name that is taken (a file of an earlier counter
// round, or no picture at all) is passed over. GraphFiles lists the pictures of the run for
// the upload of the HTML output; ConvertGraphToGIF finishes each picture once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "graph/graph_data.h"
#include "graph/graph_run.h"
#include "orvasta/value.h"

namespace orvasta {

// The graph codes of an element from its GraphStyle (0..10): SingleGraphType/Style for one
// series, MultiGraphType/Style for several. Other values leave the codes as they were.
void SetGraphStyle(GraphRun& run);

// Draws the element's graphs, one per calculation shown (ShowHits, ShowAverageHits,
// ShowPercentOfHits, ShowAvgTimeViewed, ShowVisits, ShowAvgVisits, then ShowBytes and
// ShowDelay unless the kind counts visitors or users), each only when the data has more than
// one point. Inputs: the title base (used when the format settings do not apply), the
// element kind, whether the rows are broken down by period and item, whether they hold no
// item column, the result (column names and rows), the graph points collected with it, the
// result column that labels the points, the last key column and the name of a crosstab's
// row column. An error ends the element's graphs and goes to the diagnostics; the table
// stays. When the error is a picture that could not be saved, it and the element's graphs
// after it count as not saved in the graph folder (GraphRun::UnsavedPictures).
void Graphit(GraphRun& run, std::string_view titleBase, std::string_view kind, bool brokenDown, bool noItem,
             const std::vector<std::string>& columnNames, const std::vector<std::vector<Value>>& rows,
             const std::vector<GraphPoint>& points, int labelColumn, int lastKeyColumn,
             std::string_view crosstabRowColumn);

// Records a picture in GraphFiles and writes its IMG tag (at the picture's size) into the
// HTML output. The picture is named with GIFDir as given: relative when it is relative, a
// file:// address when it is absolute.
void WriteGraphImageTags(GraphRun& run, const std::string& file, std::string_view title);

// In an RTF document: embeds the picture's metafile (the file's name with the extension
// "wmf") as a centred picture of the same size. Nothing for ASCII text or no plain output.
void WriteRTFPicture(GraphRun& run, const std::string& file, std::string_view title);

// The metafile of a picture file (its extension replaced by "wmf") without its placeable
// header, as upper-case hexadecimal digits followed by "00". "" (and a diagnostic) when it
// cannot be read.
std::string wmfGetHexData(const GraphRun& run, const std::string& path);

// The folder the run's pictures go to: GraphFolder (the data folder's QXGRAPHS when the run
// has none), a relative one anchored at the data folder.
std::string graphFolderPath(const GraphRun& run);

// The GIF that a picture of GraphFiles becomes: its name with the last three characters
// replaced by "GIF".
std::string pictureGifName(const std::string& file);

// Finishes the pictures the run added since the last call: old pictures are deleted first
// when GIFDeleteOld is on; for an output that is not local, and not the response of a
// Windows CGI request, each new picture is copied beside the HTML file (a copy that fails
// counts as not saved in the page's folder); its metafile is removed. GraphFiles stays whole.
void ConvertGraphToGIF(GraphRun& run);

// Deletes the pictures ("QXTemp*.GIF", without case) in the folder whose time is more than a
// day before the engine's clock; errors are ignored.
void DeleteOldGraphFiles(const GraphRun& run, const std::string& folder);

}  // namespace orvasta
