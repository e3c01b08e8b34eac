#include "Handlers.h"

#include "DicomReasonCodes.h"
#include "ElementTexts.h"
#include "LibraryChecks.h"
#include "RequestFile.h"

#include <gdcmReader.h>

#include <algorithm>

namespace dicomreader {

namespace {

// The most bytes the image of a deflated file whose elements are read
// whole may inflate to.
constexpr uint64_t kImageRoom = uint64_t(4) << 30;

}  // namespace

std::vector<char> answerElements(const dicomproto::ElementsRequest& request, Job& job) {
  const bool upToPixelData = request.upToPixelData;
  RequestFile input(request.head.path, job.state());
  dicomcheck::Refusal why;
  // A deflated file read whole is inflated with its image, in memory
  // capped before.
  AddressSpaceCap cap;
  const auto beforeInflating = [&](const dicomcheck::Facts& head, char**, uint64_t*) {
    const uint64_t image = std::min(dicomcheck::decodedBytes(head), kImageRoom);
    cap.set(kLibraryRoom + 4 * (input.size() + dicomcheck::kDeflateHeaderAllowance + image));
    return true;
  };
  if (!preCheck(input, job, upToPixelData, !upToPixelData, nullptr, &why, beforeInflating, kImageRoom))
    return job.refuse(why);
  cap.set(kLibraryRoom + 4 * input.size());
  LibraryStream stream(input.source());
  gdcm::Reader reader;
  reader.SetStream(stream.stream());
  if (!(upToPixelData ? reader.ReadUpToTag(gdcm::Tag(0x7fe0, 0x0010)) : reader.Read()))
    return job.refuse(dicomreason::kNotReadableFile);
  dicomproto::ElementsReply reply;
  reply.elements = elementsOf(reader.GetFile());
  return job.reply(reply);
}

}  // namespace dicomreader
