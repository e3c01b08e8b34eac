// The interface every draw operation asks for display properties of the object
// it draws: which channel, which colour, whether highlighted, dashed, smoothed,
// and so on. Advisors chain: a layer answers what it knows and passes the rest
// on to the view, the view to its composition, which ends the chain.
//
// Calling convention of every asker: call hasAdvice(object, property, part);
// only when it returns true call advice() with the same arguments and use the
// value; otherwise use the asker's own default. The one exception is the
// end-point colour (Color with part EndPoints), which is asked with advice()
// alone after MarkEndPoints was answered non-zero; an advisor that answers
// MarkEndPoints must therefore also answer Color for EndPoints.
#ifndef TIVORE_GRAPHICSOBJECTRENDERADVISOR_H
#define TIVORE_GRAPHICSOBJECTRENDERADVISOR_H

class GraphicsObject;

// Property codes (plain ints). Codes 3 and 6 are not used.
namespace RenderAdviceProperty {
enum Code {
    Component = 0,       // the channel of a multi-channel volume, from 0
    DisplayMode = 1,     // 1: draw a vector glyph at a point; else nothing
    Color = 2,           // 0xAARRGGBB
    Highlighted = 4,     // non-zero: draw highlighted
    Dashed = 5,          // non-zero: dashed lines
    Antialiasing = 7,    // non-zero: smooth lines and polygons
    MarkEndPoints = 8,   // non-zero: mark first and last point of a polyline
    LineWidthFactor = 9  // whole-number factor on every line width
};
}

// Part codes qualifying a property.
namespace RenderAdvicePart {
enum Code {
    Object = 0,    // the object itself
    EndPoints = 8  // its end points (used only with Color)
};
}

class GraphicsObjectRenderAdvisor
{
public:
    // Implementing classes are deleted as themselves; the virtual destructor
    // only makes deleting through this interface safe as well.
    virtual ~GraphicsObjectRenderAdvisor() = default;

    // false here: no advice.
    virtual bool hasAdvice(GraphicsObject* object, int property, int part);
    // 0 here.
    virtual unsigned int advice(GraphicsObject* object, int property, int part);
};

// Follows the calling convention: asks hasAdvice first and advice only when
// there is some. Returns whether there was advice; *value is set only then.
// A null advisor has no advice.
bool askRenderAdvice(GraphicsObjectRenderAdvisor* advisor, GraphicsObject* object,
                     int property, int part, unsigned int* value);

// The advised value, or fallback when the advisor has none.
unsigned int renderAdviceOr(GraphicsObjectRenderAdvisor* advisor, GraphicsObject* object,
                            int property, int part, unsigned int fallback);

// A colour advice 0xAARRGGBB taken apart into bytes.
struct RenderAdviceColor
{
    unsigned char red, green, blue, alpha;

    static RenderAdviceColor fromValue(unsigned int value)
    {
        return RenderAdviceColor{static_cast<unsigned char>((value >> 16) & 0xFF),
                                 static_cast<unsigned char>((value >> 8) & 0xFF),
                                 static_cast<unsigned char>(value & 0xFF),
                                 static_cast<unsigned char>(value >> 24)};
    }
};

#endif
