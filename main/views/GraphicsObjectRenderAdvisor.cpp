/*
 * Provides an advisor base that has no advice, and two helpers for askers; renderAdviceOr() relies
 * on askRenderAdvice() leaving the output alone when there is no advice.
 */
#include "views/GraphicsObjectRenderAdvisor.h"

bool GraphicsObjectRenderAdvisor::hasAdvice(GraphicsObject*, int, int)
{
    return false;
}

unsigned int GraphicsObjectRenderAdvisor::advice(GraphicsObject*, int, int)
{
    return 0;
}

bool askRenderAdvice(GraphicsObjectRenderAdvisor* advisor, GraphicsObject* object,
                     int property, int part, unsigned int* value)
{
    if (!advisor || !advisor->hasAdvice(object, property, part))
        return false;
    const unsigned int v = advisor->advice(object, property, part);
    if (value)
        *value = v;
    return true;
}

unsigned int renderAdviceOr(GraphicsObjectRenderAdvisor* advisor, GraphicsObject* object,
                            int property, int part, unsigned int fallback)
{
    // Preset to the fallback, which survives because the call below writes only actual advice.
    unsigned int value = fallback;
    askRenderAdvice(advisor, object, property, part, &value);
    return value;
}
