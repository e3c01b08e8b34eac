#ifndef CLASSICNUMBERFORMAT_H
#define CLASSICNUMBERFORMAT_H

#include <ios>
#include <locale>
#include <ostream>

// While alive, numbers written to the stream use the "C" locale, decimal
// notation and six significant digits whatever the user's settings; the
// stream's own locale, flags and precision are given back on destruction.
class ClassicNumberFormat
{
public:
    explicit ClassicNumberFormat(std::ostream& out)
        : m_out(out), m_previous(out.imbue(std::locale::classic())), m_flags(out.flags()), m_precision(out.precision())
    {
        out.flags(std::ios_base::dec | std::ios_base::skipws);
        out.precision(6);
    }
    ~ClassicNumberFormat()
    {
        m_out.precision(m_precision);
        m_out.flags(m_flags);
        m_out.imbue(m_previous);
    }
    ClassicNumberFormat(const ClassicNumberFormat&) = delete;
    ClassicNumberFormat& operator=(const ClassicNumberFormat&) = delete;

private:
    std::ostream& m_out;
    const std::locale m_previous;
    const std::ios_base::fmtflags m_flags;
    const std::streamsize m_precision;
};

#endif
