// Element-wise arithmetic: the operators of a volume and the element loops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "Common/ImageArithmetic.h"
#include "Common/ImageBase.h"
#include "filter_test_support.h"

using VARO::ImageBase;
using namespace filtertest;

namespace {

// Runs element-wise addition, subtraction, multiplication and division on image volumes, through
// the compound operators as well as the iterator loops. For single values, combine() sends the
// same operands down four paths, requires identical results and hands back the common one for
// comparison with a worked number. Further tests use whole volumes to pin down which elements take
// part, what is refused with a message and which metadata stays as it was.
enum Op { Add, Sub, Mul, Div };

// Builds a volume of one element, so that a result depends on a single operation and cannot be
// mixed up with its neighbours.
template <typename T>
std::unique_ptr<ImageBase<T>> single(T v) {
  std::unique_ptr<ImageBase<T>> img(new ImageBase<T>());
  img->init(1, 1, 1, 1, 1);
  img->getBuffer()[0] = v;
  return img;
}

// a op b through the four paths: the operator with a volume, the operator
// with a value, the two-operand loop into a third volume and the value loop.
// All four must agree; the common result is returned.
template <typename T>
T combine(T a, T b, Op op, std::string* messages = nullptr) {
  // Collects the messages of all four paths together, which is why one zero divisor shows up as
  // two lines in the test of the messages.
  CaptureOut out;
  // Each path needs its own left operand because the operators and the value loop overwrite it. o
  // starts at 0 so that the two-operand loop has to deliver the result itself.
  auto x = single(a), y = single(b), z = single(a), w = single(a), o = single(T(0));
  switch (op) {
    case Add: *x += *y; *z += b; break;
    case Sub: *x -= *y; *z -= b; break;
    case Mul: *x *= *y; *z *= b; break;
    case Div: *x /= *y; *z /= b; break;
  }
  // A fresh copy of a, since *x already holds a result by now.
  auto first = single(a);
  switch (op) {
    case Add: VARO::add(first->begin(), y->begin(), o->begin(), o->end()); VARO::add(w->begin(), w->end(), b); break;
    case Sub: VARO::subtract(first->begin(), y->begin(), o->begin(), o->end()); VARO::subtract(w->begin(), w->end(), b); break;
    case Mul: VARO::multiply(first->begin(), y->begin(), o->begin(), o->end()); VARO::multiply(w->begin(), w->end(), b); break;
    case Div: VARO::divide(first->begin(), y->begin(), o->begin(), o->end()); VARO::divide(w->begin(), w->end(), b); break;
  }
  const T r = x->getBuffer()[0];
  // A plain equality check would fail for 0 / 0 in float, where the correct result is NaN and NaN
  // is not equal to itself.
  EXPECT_TRUE(sameBits(r, z->getBuffer()[0]));
  EXPECT_TRUE(sameBits(r, o->getBuffer()[0]));
  EXPECT_TRUE(sameBits(r, w->getBuffer()[0]));
  EXPECT_EQ(first->getBuffer()[0], a);  // the loop's inputs are only read
  if (messages) *messages = out.str();
  return r;
}

}  // namespace

// Integer results are taken modulo 2^bits: 200 + 100 = 300 − 256 = 44, and for char 100 + 100 =
// 200 − 256 = −56. Quotients are cut towards zero, so −7 / 2 is −3. Floating-point types follow
// the usual rules, with infinities and NaN for a zero divisor.
TEST(ImageArithmetic, WrapAroundOfEveryType) {
  EXPECT_EQ(combine<unsigned char>(200, 100, Add), 44);
  EXPECT_EQ(combine<unsigned char>(10, 20, Sub), 246);
  EXPECT_EQ(combine<unsigned char>(20, 13, Mul), 4);
  EXPECT_EQ(combine<unsigned char>(7, 2, Div), 3);
  // 65535 is −1 modulo 65536, so its square is 1. The full product, 4294836225, does not fit into
  // the int to which both operands would be promoted.
  EXPECT_EQ(combine<unsigned short>(65535, 65535, Mul), 1);
  EXPECT_EQ(combine<unsigned short>(3, 5, Sub), 65534);
  EXPECT_EQ(combine<unsigned int>(4000000000u, 500000000u, Add), 205032704u);
  EXPECT_EQ(combine<unsigned int>(65536u, 65536u, Mul), 0u);
  EXPECT_EQ(combine<char>(100, 100, Add), -56);
  EXPECT_EQ(combine<char>(16, 10, Mul), -96);
  EXPECT_EQ(combine<char>(-7, 2, Div), -3);
  EXPECT_EQ(combine<char>(-128, -1, Div), -128);
  EXPECT_EQ(combine<char>(-128, 1, Sub), 127);
  EXPECT_EQ(combine<short>(-32768, -1, Div), -32768);
  EXPECT_EQ(combine<short>(30000, 30000, Add), -5536);
  EXPECT_EQ(combine<int>(2147483647, 1, Add), -2147483647 - 1);
  EXPECT_EQ(combine<int>(-2147483647 - 1, 1, Sub), 2147483647);
  EXPECT_EQ(combine<int>(65536, 65537, Mul), 65536);
  // The quotient 2147483648 does not fit into int, and a plain division would be undefined
  // behaviour. The expected result is the wrapped value, the dividend itself. The minimum is
  // written as −2147483647 − 1 because 2147483648 is not an int literal.
  EXPECT_EQ(combine<int>(-2147483647 - 1, -1, Div), -2147483647 - 1);
  EXPECT_EQ(combine<int>(-7, 2, Div), -3);
  EXPECT_EQ(combine<float>(1, 0, Div), std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(combine<float>(0, 0, Div)));
  EXPECT_EQ(combine<double>(-1, 0, Div), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(combine<double>(0.1, 0.2, Add), 0.1 + 0.2);
}

TEST(ImageArithmetic, ZeroIntegerDivisorKeepsTheDividend) {
  std::string messages;
  EXPECT_EQ(combine<int>(9, 0, Div, &messages), 9);
  EXPECT_EQ(messages, "Error: division by zero, the dividends were kept!\n"
                      "Error: division by zero, the dividends were kept!\n");
  EXPECT_EQ(combine<unsigned char>(9, 0, Div), 9);
  EXPECT_EQ(combine<char>(-9, 0, Div), -9);
  // Floating-point division by zero has a defined result, so nothing is reported; messages is
  // overwritten with the empty text of this call.
  combine<float>(1, 0, Div, &messages);
  EXPECT_EQ(messages, "");
  // A volume with some zero divisors: those elements kept, one line.
  ImageBase<short> a, b;
  a.init(4, 1, 1, 1, 1);
  b.init(4, 1, 1, 1, 1);
  const short av[4] = {10, 11, 12, 13}, bv[4] = {2, 0, 3, 0};
  std::copy(av, av + 4, a.getBuffer());
  std::copy(bv, bv + 4, b.getBuffer());
  CaptureOut out;
  a /= b;
  // 10 / 2 = 5 and 12 / 3 = 4, while 11 and 13 met a zero divisor and stay. Two such elements
  // still produce only one message.
  EXPECT_EQ(std::vector<short>(a.getBuffer(), a.getBuffer() + 4), (std::vector<short>{5, 11, 4, 13}));
  EXPECT_EQ(out.str(), "Error: division by zero, the dividends were kept!\n");
}

TEST(ImageArithmetic, WholeBufferRegionsWindowsAndOperands) {
  ImageBase<short> a;
  a.init(3, 2, 2, 1, 1);
  for (size_t i = 0; i < a.getElementCount(); ++i) a.getBuffer()[i] = short(i + 1);
  a.setIntensityRange(-5, 5, 0);
  a.setValueRange(-3, 3);
  // Narrows the region to a width of one voxel. The following += must nevertheless reach all 12
  // elements, because the operators work on the whole buffer.
  VARO::Region r = a.getImageRegion();
  r.upper[1] = 0;
  r.size[1] = 1;
  a.setRegion(r);
  // Both operands are the same buffer, so each element has to be read before it is replaced.
  a += a;
  for (size_t i = 0; i < a.getElementCount(); ++i) EXPECT_EQ(a.getBuffer()[i], short(2 * (i + 1)));
  // The window and the value range keep what was set, although the elements now run up to 24;
  // arithmetic does not recompute them.
  EXPECT_EQ(a.getLowerIntensity(0), -5.0f);
  EXPECT_EQ(a.getUpperIntensity(0), 5.0f);
  EXPECT_EQ(a.getMinValue(), -3.0f);
  EXPECT_EQ(a.getMaxValue(), 3.0f);
  a -= a;
  for (size_t i = 0; i < a.getElementCount(); ++i) EXPECT_EQ(a.getBuffer()[i], 0);

  // One channel times three channels: by buffer position, the other untouched.
  ImageBase<float> one, three;
  one.init(2, 2, 1, 1, 1);
  three.init(2, 2, 1, 1, 3);
  for (size_t i = 0; i < 4; ++i) one.getBuffer()[i] = 2;
  for (size_t i = 0; i < 12; ++i) three.getBuffer()[i] = float(i);
  // Only the first four elements of the other buffer are used, 0 to 3, regardless of the channel
  // they belong to: 2·0, 2·1, 2·2, 2·3.
  one *= three;
  EXPECT_EQ(std::vector<float>(one.getBuffer(), one.getBuffer() + 4), (std::vector<float>{0, 2, 4, 6}));
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(three.getBuffer()[i], float(i));

  // Fewer elements, or no buffer, on the other side: refused, unchanged.
  for (int which = 0; which < 2; ++which) {
    ImageBase<float> other;
    if (which == 0) other.init(2, 1, 1, 1, 1);
    CaptureOut out;
    three += other;
    // rfind with start position 0 finds the text only at the very beginning, so this tests for a
    // prefix.
    EXPECT_EQ(out.str().rfind("Error: ", 0), 0u);
    for (size_t i = 0; i < 12; ++i) EXPECT_EQ(three.getBuffer()[i], float(i));
  }

  // A volume without elements is untouched by every form.
  ImageBase<int> empty, other;
  other.init(2, 2, 1, 1, 1);
  CaptureOut out;
  empty += other;
  empty -= 3;
  empty *= other;
  empty /= 0;
  empty /= other;
  EXPECT_EQ(empty.getElementCount(), 0u);
  EXPECT_EQ(empty.getBuffer(), nullptr);
  EXPECT_EQ(out.str(), "");
}

TEST(ImageArithmetic, LoopsOverVolumes) {
  ImageBase<unsigned char> a, b, out;
  for (ImageBase<unsigned char>* v : {&a, &b, &out}) v->init(5, 1, 1, 1, 1);
  for (int i = 0; i < 5; ++i) {
    a.getBuffer()[i] = static_cast<unsigned char>(250 + i);
    b.getBuffer()[i] = static_cast<unsigned char>(3 * i);
  }
  VARO::add(a.begin(), b.begin(), out.begin(), out.end());
  // 250 + 0 and 251 + 3 still fit; 252 + 6 = 258 wraps to 2, then 262 to 6 and 266 to 10.
  EXPECT_EQ(std::vector<unsigned char>(out.getBuffer(), out.getBuffer() + 5), (std::vector<unsigned char>{250, 254, 2, 6, 10}));
  // The divisor 0 of element 0 gives out the element of first.
  VARO::divide(a.begin(), b.begin(), out.begin(), out.end());
  EXPECT_EQ(std::vector<unsigned char>(out.getBuffer(), out.getBuffer() + 5), (std::vector<unsigned char>{250, 83, 42, 28, 21}));
  VARO::divide(a.begin(), a.end(), static_cast<unsigned char>(5));
  EXPECT_EQ(std::vector<unsigned char>(a.getBuffer(), a.getBuffer() + 5), (std::vector<unsigned char>{50, 50, 50, 50, 50}));
  VARO::divide(a.begin(), a.end(), static_cast<unsigned char>(0));
  EXPECT_EQ(a.getBuffer()[4], 50);
}
