// A slice's properties built from their source at the first read, with
// several threads reading the same slices at once, as the readers of an
// image may: each slice is built once, and every reader sees it whole.
#include <Common/ImageBase.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using VARO::ImageBase;

TEST(SlicePropertiesConcurrency, FirstReadsFromManyThreadsBuildEachSliceOnce) {
  struct Source : VARO::SlicePropertySource {
    mutable std::atomic<int> fills{0};
    void fill(std::map<std::string, std::string>& p) const override {
      fills.fetch_add(1);
      for (int k = 0; k < 64; ++k) p["key" + std::to_string(k)] = std::to_string(k);
    }
  };
  constexpr int kSlices = 40, kThreads = 4;
  auto source = std::make_shared<Source>();
  ImageBase<short> img;
  img.init(1, 1, kSlices, 1, 1);
  for (int s = 0; s < kSlices; ++s) img.setSlicePropertySource(s, source);

  std::atomic<int> ready{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < kThreads; ++t)
    readers.emplace_back([&] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int s = 0; s < kSlices; ++s)
        if (img.getSliceProperty(s, "key63") != "63") wrong.fetch_add(1);
    });
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(source->fills.load(), kSlices);
}
