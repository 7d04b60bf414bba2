// What the graphs keep in the run: the graph of the element being drawn, the series the
// result table collected for it, and the pictures written in the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/graph_model.h"
#include "output/output_run.h"
#include "query/query_run.h"

namespace orvasta {

// The graphs draw what the element query found into the open outputs: they see both.
struct GraphRun : virtual OutputRun, virtual QueryRun {
    explicit GraphRun(EngineServices& services)
        : RunRecord(services), OutputRun(services), LogDbRun(services), QueryRun(services) {}

    std::vector<std::string> GraphFiles;  // pictures written in this run
    // GraphFiles[0 .. GraphFilesConverted) have had their end-of-report handling (copies
    // beside the page, work files removed); the list itself stays whole for the upload.
    std::size_t GraphFilesConverted = 0;
    // The copies of the run's pictures made beside the page (ConvertGraphToGIF).
    std::vector<std::string> PictureCopies;
    // The run's pictures that could not be saved, per folder in the order met: how many, and
    // the errno of the first failure. The host hears of each folder once, when the outputs end.
    struct PicturesNotSaved {
        std::string folder;
        int count = 0;
        int error = 0;
    };
    std::vector<PicturesNotSaved> UnsavedPictures;
    // The number the run's pictures are named from once no new one is to be had, and the
    // sequence number of its last such picture ("QXTemp<stem>_<sequence>.GIF").
    std::string PictureStem;
    std::int32_t PictureSequence = 0;
    std::string CountSeries, MainSeries, PercentSeries, BytesSeries, DelaySeries, TimeViewedSeries,
        VisitsSeries, AvgVisitsSeries, CrosstabSeries;
    std::int32_t GraphPointCount = 0;     // most points in one series
    std::int16_t GraphSeriesCount = 0;
    std::int32_t SavedPointCount = 0, SavedSetCount = 0;
    std::int16_t SingleGraphType = 0, SingleGraphStyle = 0, MultiGraphType = 0, MultiGraphStyle = 0;
    // The graph of the element being drawn: what its data and style settings give it.
    GraphModel GraphControl;

    // The GIF of each picture written, in the graph folder, named as the page names it
    // relative to GIFDir.
    std::vector<PagePicture> pagePictures() const override;
    // Without the page: the pictures, their metafiles and their copies are removed, and the
    // run has no pictures any more. Then a warning for each folder of UnsavedPictures.
    void endPictures(bool pageInPlace) override;
};

}  // namespace orvasta
