// Chart drawing: a GraphModel drawn as a palette picture of at most 256 colours, kept as a
// GIF file and, for RTF documents, as a metafile.
//
// The type codes draw pies (2D, 3D), columns or lying bars (2D, 3D; style 1 and 7 lie),
// lines (2D, 3D ribbons) and areas (2D, 3D; style 1 sets several series one behind the
// other). Several series are told apart by colour and a legend; a single series of columns,
// bars or a pie gives each point its own colour and legend entry. Colours come from the
// 16-colour palette, the background and text colours being palette indexes. Value axes are
// numbered as graph_axis.h says.
#pragma once

#include <memory>
#include <string>

#include "graph/metafile.h"
#include "model/graph_model.h"

struct gdImageStruct;

namespace orvasta {

// TrueType fonts for the text of a picture; an empty name (or a file that cannot be used)
// falls back to the drawing library's built-in font.
struct GraphFonts {
    std::string regular;
    std::string bold;
};

// The DejaVu Sans fonts where the system keeps them; empty names when they are not there.
// Also readies the drawing library's font cache, once per process.
GraphFonts findGraphFonts();

class GraphPicture {
public:
    ~GraphPicture();
    GraphPicture(GraphPicture&&) noexcept;
    GraphPicture& operator=(GraphPicture&&) noexcept;

    int width() const;
    int height() const;
    // The picture as GIF file bytes.
    std::string gif() const;
    IndexedImage indexed() const;

private:
    friend GraphPicture drawGraph(const GraphModel&, const GraphFonts&);
    explicit GraphPicture(gdImageStruct* image) : m_image(image) {}
    gdImageStruct* m_image = nullptr;
};

// Draws the model at kGraphWidth x kGraphHeight. Throws std::runtime_error when the picture
// cannot be made.
GraphPicture drawGraph(const GraphModel& model, const GraphFonts& fonts);

}  // namespace orvasta
