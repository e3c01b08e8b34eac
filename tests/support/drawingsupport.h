#pragma once
// Helpers shared by the drawing tests: an advisor that answers what it is
// told and records every question, and the texture set-up of a slice view.
#include "views/GraphicsObjectRenderAdvisor.h"

#include <QtOpenGL/QGLContext>
#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

namespace testutil {

class RecordingAdvisor : public GraphicsObjectRenderAdvisor
{
public:
    struct Call
    {
        bool has;  // hasAdvice (true) or advice (false)
        GraphicsObject* object;
        int property, part;
    };
    std::map<std::pair<int, int>, unsigned int> answers;
    std::vector<Call> calls;
    // What advice gives for a question nobody answered: by default a value no
    // drawing would use, so a question asked out of turn shows.
    unsigned int unanswered;

    explicit RecordingAdvisor(unsigned int unansweredValue = 0xDEADBEEFu)
        : unanswered(unansweredValue)
    {
    }

    void answer(int property, unsigned int value, int part = RenderAdvicePart::Object)
    {
        answers[{property, part}] = value;
    }
    bool hasAdvice(GraphicsObject* object, int property, int part) override
    {
        calls.push_back({true, object, property, part});
        return answers.count({property, part}) != 0;
    }
    unsigned int advice(GraphicsObject* object, int property, int part) override
    {
        calls.push_back({false, object, property, part});
        auto it = answers.find({property, part});
        return it == answers.end() ? unanswered : it->second;
    }

    // Every advice call directly follows a hasAdvice call with the same
    // arguments that was answered true.
    void expectHasAdviceBeforeAdvice() const
    {
        for (size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].has)
                continue;
            ASSERT_GT(i, 0u) << "advice asked first";
            const Call& before = calls[i - 1];
            EXPECT_TRUE(before.has) << "advice " << calls[i].property << " without hasAdvice";
            EXPECT_EQ(before.object, calls[i].object);
            EXPECT_EQ(before.property, calls[i].property);
            EXPECT_EQ(before.part, calls[i].part);
            EXPECT_TRUE(answers.count({before.property, before.part}))
                << "advice asked although hasAdvice said no";
        }
    }

    // The properties asked, in order, with hasAdvice.
    std::vector<int> askedProperties() const
    {
        std::vector<int> asked;
        for (const Call& c : calls)
            if (c.has)
                asked.push_back(c.property);
        return asked;
    }
};

// What the slice view sets up before it draws: exact texels, no wrapping.
inline void prepareTexturing()
{
    glBindTexture(GL_TEXTURE_2D, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
}

} // namespace testutil
