// Golden pictures: graphs drawn from fixed data compared pixel for pixel with the pictures
// kept in graph_golden/. A picture that differs (or is not kept yet) is written to
// graph_golden_new/ in the working folder and named in the failure: look at it, and when the
// change is meant, copy it over the kept one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "graph/graph_draw.h"
#include "testing/testing_pictures.h"

namespace orvasta {
namespace {

namespace fs = std::filesystem;

using test::DecodedPicture;

std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

GraphModel model(int type, int style, int sets, std::string data, std::vector<std::string> labels,
                 std::vector<std::string> legends, std::string title) {
    GraphModel m;
    m.type = type;
    m.style = style;
    m.setCount = sets;
    m.pointCount = static_cast<int>(labels.size());
    m.data = std::move(data);
    m.labels = std::move(labels);
    m.legends = std::move(legends);
    m.title = std::move(title);
    return m;
}

TEST(GraphGolden, FixedGraphsDrawAsTheirKeptPictures) {
    const GraphFonts fonts = findGraphFonts();
    if (fonts.regular.empty()) GTEST_SKIP() << "the DejaVu Sans fonts (fonts-dejavu-core) are not installed";

    struct Case {
        const char* name;
        GraphModel model;
    };
    const std::vector<Case> cases = {
        // Lying bars of byte totals: a unit after the value axis, labels and legends of one series.
        {"bar", model(Bar2D, 1, 1, "48213907\t31877004\t12980211\t5066130\t880455", {"1", "2", "3", "4", "5"},
                      {"1 - /images/", "2 - /download/", "3 - /docs/", "4 - /products/", "5 - /about/"},
                      "Total Bytes of Requests by Directory (Totals)")},
        // One series of a line, labelled along the bottom, without a legend.
        {"line", model(Line2D, 0, 1, "412\t388\t402.5\t455\t478\t219\t187",
                       {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"}, {},
                       "Requests by Weekday")},
        {"pie", model(Pie3D, 0, 1, "41.7\t17.4\t6.2\t2.1\t0.6", {"1", "2", "3", "4", "5"},
                      {"1 - Graphic", "2 - Page", "3 - Application", "4 - Download", "5 - (None)"},
                      "Percent of Requests by Type (Totals)")},
        // Byte totals per day as 3D columns: millions above the axis.
        {"column3d", model(Bar3D, 0, 1, "80413950\t75902238\t70611870\t91884512\t88790031\t91407768\t65948190",
                           {"1", "2", "3", "4", "5", "6", "7"},
                           {"1 - 11/01/26", "2 - 11/02/26", "3 - 11/03/26", "4 - 11/04/26", "5 - 11/05/26",
                            "6 - 11/06/26", "7 - 11/07/26"},
                           "Requests per day")},
        // A crosstab: one series per row in 3D columns, its legend naming the rows.
        {"crosstab", model(Bar3D, 6, 3, "1204\t1388\t1502\t1650\r\n830\t912\t790\t1044\r\n120\t96\t210\t188\r\n",
                           {"Jan", "Feb", "Mar", "Apr"}, {"Graphic", "Page", "Download"}, "Requests by Type and Month")},
    };

    const fs::path kept = fs::path(SESTRAL_ENGINE_SOURCE) / "graph" / "graph_golden";
    const fs::path fresh = fs::absolute("graph_golden_new");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string gif = drawGraph(c.model, fonts).gif();
        const DecodedPicture drawn(gif);
        ASSERT_NE(drawn.get(), nullptr);
        const fs::path keptFile = kept / (std::string(c.name) + ".gif");
        const DecodedPicture keptPicture(readBytes(keptFile));
        const std::string differs = keptPicture.get() ? test::pictureDifference(keptPicture, drawn) : "no kept picture";
        if (differs.empty()) continue;
        fs::create_directories(fresh);
        const fs::path freshFile = fresh / keptFile.filename();
        std::ofstream(freshFile, std::ios::binary) << gif;
        ADD_FAILURE() << keptFile.string() << ": " << differs << "; the picture drawn now is " << freshFile.string();
    }
}

}  // namespace
}  // namespace orvasta
