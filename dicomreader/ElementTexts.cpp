#include "ElementTexts.h"

#include "DicomText.h"

#include <gdcmDataSet.h>
#include <gdcmDict.h>
#include <gdcmDicts.h>
#include <gdcmGlobal.h>
#include <gdcmSequenceOfItems.h>
#include <gdcmStringFilter.h>

#include <charconv>
#include <cmath>
#include <exception>
#include <cstring>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace dicomreader {

namespace {

// Values longer than this are never needed as properties: their text is
// left empty.
constexpr uint32_t kMaxValueText = 64u << 10;
// The most bytes of value texts one reply carries.
constexpr uint64_t kMaxReplyTexts = uint64_t(32) << 20;

std::string trimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

bool isBinaryVR(gdcm::VR vr) {
  return vr == gdcm::VR::OB || vr == gdcm::VR::OW || vr == gdcm::VR::OF || vr == gdcm::VR::OD ||
         vr == gdcm::VR::OL || vr == gdcm::VR::OV || vr == gdcm::VR::UN ||
         vr == gdcm::VR::SQ || vr == gdcm::VR::OB_OW || vr == gdcm::VR::INVALID;
}

// The values of a binary numeric element as the library renders them: each
// in the "C" locale (integers whole, floating-point numbers as printf's %g
// writes them), separated by backslashes. False when the length is not a whole number of
// values (the library's own rendering then decides).
template <typename T>
bool numbersText(const char* p, size_t length, std::string* out) {
  if (length % sizeof(T) != 0) return false;
  const size_t n = length / sizeof(T);
  out->reserve(n * 8);
  char text[40];
  for (size_t i = 0; i < n; ++i) {
    T v;
    std::memcpy(&v, p + i * sizeof(T), sizeof(T));
    std::to_chars_result r;
    if constexpr (std::is_floating_point<T>::value)
      r = std::to_chars(text, text + sizeof text, static_cast<double>(v), std::chars_format::general, 6);
    else
      r = std::to_chars(text, text + sizeof text, v);
    if (r.ec != std::errc()) return false;
    if (i) out->push_back('\\');
    out->append(text, r.ptr);
  }
  return true;
}

// The value as text: empty for sequences and binary values and values
// longer than kMaxValueText; the library's rendering without trailing
// blanks and NULs otherwise. A value whose file names a text VR is
// rendered by the library as its bytes up to the first NUL, whatever the
// dictionary says of its tag, and one of a numeric VR as its numbers:
// those are rendered here directly, without the library's lookups, copies
// and streams.
std::string valueText(const gdcm::StringFilter& sf, const gdcm::DataSet& ds,
                      const gdcm::DataElement& de) {
  // Without a byte value the element is empty, a sequence or fragments.
  const gdcm::ByteValue* bv = de.GetByteValue();
  if (!bv || bv->IsEmpty() || bv->GetLength() > kMaxValueText) return std::string();
  const gdcm::Tag& tag = de.GetTag();
  gdcm::VR vr = de.GetVR();
  if (gdcm::VR::IsASCII(vr)) {
    const char* p = bv->GetPointer();
    size_t n = p ? ::strnlen(p, bv->GetLength()) : 0;
    while (n > 0 && p[n - 1] == ' ') --n;
    return std::string(p, n);
  }
  // The numeric VRs the file names, as the library renders them.
  std::string numbers;
  bool rendered = false;
  const char* p = bv->GetPointer();
  const size_t length = bv->GetLength();
  if (p) {
    switch (vr) {
      case gdcm::VR::US: rendered = numbersText<uint16_t>(p, length, &numbers); break;
      case gdcm::VR::SS: rendered = numbersText<int16_t>(p, length, &numbers); break;
      case gdcm::VR::UL: rendered = numbersText<uint32_t>(p, length, &numbers); break;
      case gdcm::VR::SL: rendered = numbersText<int32_t>(p, length, &numbers); break;
      case gdcm::VR::FL: rendered = numbersText<float>(p, length, &numbers); break;
      case gdcm::VR::FD: rendered = numbersText<double>(p, length, &numbers); break;
      default: break;
    }
  }
  if (rendered) return numbers;
  if (vr == gdcm::VR::INVALID || vr == gdcm::VR::UN) {
    const gdcm::Dicts& dicts = gdcm::Global::GetInstance().GetDicts();
    if (tag.IsPrivate()) {
      if (tag.IsPrivateCreator()) {
        vr = gdcm::VR::LO;
      } else {
        std::string owner = ds.GetPrivateCreator(tag);
        vr = owner.empty() ? gdcm::VR(gdcm::VR::UN) : dicts.GetDictEntry(tag, owner.c_str()).GetVR();
      }
    } else {
      vr = dicts.GetDictEntry(tag).GetVR();
    }
  }
  if (isBinaryVR(vr)) return std::string();
  return trimRight(sf.ToString(de));
}

const gdcm::DataSet& dataSetOf(const gdcm::File& file, const gdcm::Tag& tag) {
  return tag.GetGroup() == 0x0002 ? file.GetHeader() : file.GetDataSet();
}

// The public dictionary's name of a tag that it knows by a keyword, else
// empty; each tag looked up once in the reader's life (the dictionary is
// the library's fixed one).
const std::string& publicName(const gdcm::Tag& tag) {
  static const std::string none;
  if (tag.IsPrivate()) return none;  // the map holds public tags alone
  static std::unordered_map<uint32_t, std::string> names;
  const uint32_t key = tag.GetElementTag();
  const auto it = names.find(key);
  if (it != names.end()) return it->second;
  const gdcm::Dict& pub = gdcm::Global::GetInstance().GetDicts().GetPublicDict();
  const char* name = nullptr;
  if (pub.GetKeywordFromTag(tag) != nullptr) name = pub.GetDictEntry(tag).GetName();
  return names.emplace(key, name ? name : "").first->second;
}

// The names of the tags of the last file, in its order: the files of a
// series list the same tags, and most of a file's names are then found
// here without a look-up.
class NamesInOrder {
 public:
  const std::string& name(size_t index, const gdcm::Tag& tag) {
    const uint32_t key = tag.GetElementTag();
    if (index < order_.size() && order_[index].first == key) return *order_[index].second;
    const std::string& name = publicName(tag);
    if (index >= order_.size()) order_.resize(index + 1, {0, nullptr});
    order_[index] = {key, &name};
    return name;
  }

 private:
  // Names live in publicName's map (whose elements never move) or are its
  // one empty name.
  std::vector<std::pair<uint32_t, const std::string*>> order_;
};

}  // namespace

std::vector<dicomproto::Element> elementsOf(const gdcm::File& file) {
  return FileTexts(file).elements();
}

std::vector<dicomproto::Element> FileTexts::elements() const {
  const gdcm::File& file = file_;
  const gdcm::StringFilter& sf = sf_;
  std::vector<dicomproto::Element> out;
  out.reserve(file.GetHeader().Size() + file.GetDataSet().Size());
  uint64_t texts = 0;
  static NamesInOrder names;
  const gdcm::DataSet* sets[2] = {&file.GetHeader(), &file.GetDataSet()};
  for (const gdcm::DataSet* ds : sets) {
    for (gdcm::DataSet::ConstIterator it = ds->Begin(); it != ds->End(); ++it) {
      const gdcm::DataElement& de = *it;
      const gdcm::Tag& tag = de.GetTag();
      out.emplace_back();
      dicomproto::Element& e = out.back();
      e.group = tag.GetGroup();
      e.element = tag.GetElement();
      e.name = names.name(out.size() - 1, tag);
      e.known = !e.name.empty();
      e.value = valueText(sf, *ds, de);
      texts += e.value.size();
      if (texts > kMaxReplyTexts) e.value.clear();
    }
  }
  return out;
}

const gdcm::DataElement* findElement(const gdcm::File& file, const gdcm::Tag& tag) {
  const gdcm::DataSet& ds = dataSetOf(file, tag);
  if (!ds.FindDataElement(tag)) return nullptr;
  return &ds.GetDataElement(tag);
}

FileTexts::FileTexts(const gdcm::File& file) : file_(file) { sf_.SetFile(file); }

std::string FileTexts::text(const gdcm::Tag& tag, bool* present) const {
  const gdcm::DataElement* de = findElement(file_, tag);
  if (present) *present = de != nullptr;
  if (!de) return std::string();
  return valueText(sf_, dataSetOf(file_, tag), *de);
}

std::string FileTexts::pixelType() const {
  bool hasBits = false, hasRep = false;
  std::string bits = text(gdcm::Tag(0x0028, 0x0100), &hasBits);
  std::string rep = text(gdcm::Tag(0x0028, 0x0103), &hasRep);
  long long b = 0, r = 0;
  if (!hasBits || !dicomtext::parseCount(bits, &b)) return "UNKNOWN";
  if (hasRep && !dicomtext::parseCount(rep, &r)) r = 0;
  if (b == 1) return "SINGLEBIT";
  if (b == 8 || b == 12 || b == 16 || b == 32 || b == 64)
    return std::string(r == 1 ? "INT" : "UINT") + std::to_string(b);
  return "UNKNOWN";
}

std::string elementText(const gdcm::File& file, const gdcm::Tag& tag, bool* present) {
  return FileTexts(file).text(tag, present);
}

namespace {

// A text value's bytes up to its first NUL, without trailing blanks.
std::string asciiText(const gdcm::DataElement& de) {
  const gdcm::ByteValue* bv = de.GetByteValue();
  if (!bv || !bv->GetPointer() || bv->GetLength() > kMaxValueText) return std::string();
  const char* p = bv->GetPointer();
  size_t n = ::strnlen(p, bv->GetLength());
  while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0')) --n;
  size_t b = 0;
  while (b < n && p[b] == ' ') ++b;
  return std::string(p + b, n - b);
}

// The text of `tag` in the first item of the sequence `macro` within the
// first item of the functional groups sequence `groups` of ds; empty when
// any of them is missing.
std::string groupText(const gdcm::DataSet& ds, const gdcm::Tag& groups, const gdcm::Tag& macro,
                      const gdcm::Tag& tag) {
  if (!ds.FindDataElement(groups)) return std::string();
  const gdcm::SmartPointer<gdcm::SequenceOfItems> outer = ds.GetDataElement(groups).GetValueAsSQ();
  if (!outer || outer->GetNumberOfItems() < 1) return std::string();
  const gdcm::DataSet& first = outer->GetItem(1).GetNestedDataSet();
  if (!first.FindDataElement(macro)) return std::string();
  const gdcm::SmartPointer<gdcm::SequenceOfItems> inner = first.GetDataElement(macro).GetValueAsSQ();
  if (!inner || inner->GetNumberOfItems() < 1) return std::string();
  const gdcm::DataSet& item = inner->GetItem(1).GetNestedDataSet();
  if (!item.FindDataElement(tag)) return std::string();
  return asciiText(item.GetDataElement(tag));
}

// The step between the first two offsets of a Grid Frame Offset Vector, as
// its magnitude; empty without two finite offsets.
std::string offsetStep(const gdcm::DataSet& ds) {
  const gdcm::Tag offsets(0x3004, 0x000c);
  if (!ds.FindDataElement(offsets)) return std::string();
  const std::string text = asciiText(ds.GetDataElement(offsets));
  double v[2];
  size_t found = 0, start = 0;
  while (found < 2 && start <= text.size()) {
    size_t end = text.find('\\', start);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(start, end - start);
    while (!part.empty() && part.back() == ' ') part.pop_back();
    size_t b = 0;
    while (b < part.size() && (part[b] == ' ' || part[b] == '+')) ++b;
    double x = 0;
    const auto r = std::from_chars(part.data() + b, part.data() + part.size(), x);
    if (r.ec != std::errc() || r.ptr != part.data() + part.size() || b == part.size() ||
        !std::isfinite(x))
      return std::string();
    v[found++] = x;
    start = end + 1;
  }
  if (found < 2) return std::string();
  char out[40];
  const auto r = std::to_chars(out, out + sizeof out, std::fabs(v[1] - v[0]));
  return r.ec == std::errc() ? std::string(out, r.ptr) : std::string();
}

}  // namespace

dicomproto::DerivedGeometry derivedGeometry(const gdcm::File& file) {
  typedef dicomproto::DerivedGeometry G;
  G out;
  const gdcm::DataSet& ds = file.GetDataSet();
  const gdcm::Tag shared(0x5200, 0x9229), perFrame(0x5200, 0x9230);
  const bool grouped = ds.FindDataElement(shared) || ds.FindDataElement(perFrame);
  const gdcm::Tag top[G::kFields] = {gdcm::Tag(0x0020, 0x0032), gdcm::Tag(0x0020, 0x0037),
                                     gdcm::Tag(0x0028, 0x0030), gdcm::Tag(0x0018, 0x0088),
                                     gdcm::Tag(0x0018, 0x0050)};
  const gdcm::Tag macro[G::kFields] = {gdcm::Tag(0x0020, 0x9113), gdcm::Tag(0x0020, 0x9116),
                                       gdcm::Tag(0x0028, 0x9110), gdcm::Tag(0x0028, 0x9110),
                                       gdcm::Tag(0x0028, 0x9110)};
  try {
    for (int k = 0; k < G::kFields; ++k) {
      if (ds.FindDataElement(top[k])) continue;
      if (grouped) {
        // The shared groups first, then the first frame's.
        out.texts[k] = groupText(ds, shared, macro[k], top[k]);
        if (out.texts[k].empty()) out.texts[k] = groupText(ds, perFrame, macro[k], top[k]);
      }
      if (k == G::kSpacingBetween && out.texts[k].empty()) out.texts[k] = offsetStep(ds);
    }
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception&) {
    // A sequence the library cannot read: what was derived so far.
  }
  return out;
}

}  // namespace dicomreader
