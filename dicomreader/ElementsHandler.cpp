#include "Handlers.h"

#include "DicomReasonCodes.h"
#include "ElementTexts.h"
#include "LibraryChecks.h"
#include "RequestFile.h"

#include <gdcmReader.h>

namespace dicomreader {

std::vector<char> answerElements(const dicomproto::ElementsRequest& request, Job& job) {
  const bool upToPixelData = request.upToPixelData;
  RequestFile input(request.head.path, job.state());
  dicomcheck::Refusal why;
  if (!preCheck(input, job, upToPixelData, !upToPixelData, nullptr, &why)) return job.refuse(why);
  AddressSpaceCap cap(kLibraryRoom + 4 * input.size());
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
