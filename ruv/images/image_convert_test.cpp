// ConvertForOldBrowser against the real libvips, on images the tests make
// with libvips itself: the picture survives the new format, the width bound
// holds, and every bad image ends as Failed with the original left to relay.
#include "ruv/images/image_convert.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "ruv/images/vips_runtime.h"

namespace ruv::images {
namespace {

using Outcome = ImageResult::Outcome;

// Smooth gradients with some texture: what a photo gives an encoder to do.
ImagePtr PhotoLike(int width, int height, bool alpha) {
  const int bands = alpha ? 4 : 3;
  // One block of interleaved samples, row after row with no padding: the layout libvips expects
  // when it takes an image from memory.
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * bands);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned char* p = &pixels[(static_cast<size_t>(y) * width + x) * bands];
      p[0] = static_cast<unsigned char>(255 * x / width);
      // The two waves multiply to between -1 and 1, so the value stays within 28 to 228 and the
      // cast never wraps.
      p[1] = static_cast<unsigned char>(128 + 100 * std::sin(x * 0.05) * std::cos(y * 0.07));
      p[2] = static_cast<unsigned char>(255 * y / height);
      if (alpha) p[3] = x < width / 2 ? 0 : 255;  // the left half transparent
    }
  }
  // The copying constructor is needed because the vector dies when this function returns, while
  // libvips reads pixels later, when a saver or a comparison asks for them.
  return ImagePtr(vips_image_new_from_memory_copy(pixels.data(), pixels.size(), width, height, bands,
                                                  VIPS_FORMAT_UCHAR));
}

std::string Bytes(void* buffer, size_t size) {
  // Ownership is taken before the string is built, so the libvips buffer is released even if that
  // allocation throws.
  std::unique_ptr<void, GFree> owned(buffer);
  return std::string(static_cast<const char*>(buffer), size);
}

std::string Webp(VipsImage* image) {
  void* buffer = nullptr;
  size_t size = 0;
  // EXPECT rather than ASSERT, in this and the other helpers, because a gtest ASSERT can only be
  // used in a function returning void. The caller goes on with whatever came back.
  EXPECT_EQ(vips_webpsave_buffer(image, &buffer, &size, "Q", 90, nullptr), 0) << vips_error_buffer();
  return Bytes(buffer, size);
}

std::string Jpeg(VipsImage* image) {
  void* buffer = nullptr;
  size_t size = 0;
  EXPECT_EQ(vips_jpegsave_buffer(image, &buffer, &size, nullptr), 0) << vips_error_buffer();
  return Bytes(buffer, size);
}

std::string Png(VipsImage* image) {
  void* buffer = nullptr;
  size_t size = 0;
  EXPECT_EQ(vips_pngsave_buffer(image, &buffer, &size, nullptr), 0) << vips_error_buffer();
  return Bytes(buffer, size);
}

ImagePtr Decode(const std::string& bytes, const char* options = "") {
  // libvips does not copy the encoded bytes and decodes them lazily, so the string passed in must
  // outlive the returned image. The tests keep result.bytes alive for that reason.
  ImagePtr image(vips_image_new_from_buffer(bytes.data(), bytes.size(), options, nullptr));
  EXPECT_TRUE(image) << vips_error_buffer();
  return image;
}

// Mean absolute difference per sample over all bands, in 0 to 255 levels. Subtracting two 8-bit
// images gives a signed result in libvips, so a darker pixel counts as much as a lighter one once
// the absolute value is taken.
double MeanDifference(VipsImage* a, VipsImage* b) {
  VipsImage* difference = nullptr;
  VipsImage* magnitude = nullptr;
  // A huge starting value makes a failed subtraction, such as one between images of different
  // sizes, miss every EXPECT_LT bound instead of passing as a perfect match.
  double mean = 1e9;
  if (vips_subtract(a, b, &difference, nullptr) == 0 && vips_abs(difference, &magnitude, nullptr) == 0) {
    vips_avg(magnitude, &mean, nullptr);
  }
  // Each step's output is released only if that step got far enough to set it; after a failed
  // subtraction both are still null.
  if (magnitude) g_object_unref(magnitude);
  if (difference) g_object_unref(difference);
  return mean;
}

ImagePtr Band(VipsImage* image, int band) {
  VipsImage* out = nullptr;
  // The new image holds its own reference to its input, so the caller may drop the source handle
  // while this one is in use.
  EXPECT_EQ(vips_extract_band(image, &out, band, nullptr), 0);
  return ImagePtr(out);
}

ImagePtr Crop(VipsImage* image, int left) {
  VipsImage* out = nullptr;
  // Keeps the full height and the columns from left to the right edge: 100 on a 200 by 100 image
  // leaves its right half, 100 by 100.
  EXPECT_EQ(vips_crop(image, &out, left, 0, image->Xsize - left, image->Ysize, nullptr), 0);
  return ImagePtr(out);
}

class ImageConvertTest : public ::testing::Test {
 protected:
  // The tests build and encode images with libvips before they call the converter, so the library
  // has to be up first. A failed ASSERT here keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(StartVips()); }
};

TEST_F(ImageConvertTest, WebpPhotoBecomesJpegOfTheSamePicture) {
  ImagePtr photo = PhotoLike(320, 240, false);
  ImageResult result = ConvertForOldBrowser("image/webp", Webp(photo.get()), 0);
  ASSERT_EQ(result.outcome, Outcome::Converted) << result.reason;
  EXPECT_EQ(result.contentType, "image/jpeg");
  // The bytes a JPEG stream begins with, checked apart from the content type so that a right label
  // on wrong data is caught.
  ASSERT_EQ(result.bytes.substr(0, 3), "\xFF\xD8\xFF");
  ImagePtr back = Decode(result.bytes);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->Xsize, 320);
  ASSERT_EQ(back->Bands, 3);
  // The picture went through two lossy encoders, WebP at 90 and JPEG at 80, so a few levels of
  // drift are allowed.
  EXPECT_LT(MeanDifference(photo.get(), back.get()), 4.0);
}

TEST_F(ImageConvertTest, WebpWithAlphaBecomesPngKeepingTheAlpha) {
  ImagePtr photo = PhotoLike(200, 100, true);
  ImageResult result = ConvertForOldBrowser("image/webp; charset=binary", Webp(photo.get()), 0);
  ASSERT_EQ(result.outcome, Outcome::Converted) << result.reason;
  EXPECT_EQ(result.contentType, "image/png");
  ImagePtr back = Decode(result.bytes);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->Bands, 4);
  // Band 3 is the alpha. It gets a tighter bound than colour, as PNG output adds no loss of its
  // own.
  EXPECT_LT(MeanDifference(Band(photo.get(), 3).get(), Band(back.get(), 3).get()), 1.0);
  // Colour under full transparency is the encoder's to drop: the opaque half.
  EXPECT_LT(MeanDifference(Crop(photo.get(), 100).get(), Crop(back.get(), 100).get()), 4.0);
}

TEST_F(ImageConvertTest, AvifBecomesJpegOfTheSamePicture) {
  ImagePtr photo = PhotoLike(256, 192, false);
  void* buffer = nullptr;
  size_t size = 0;
  // Writing AV1 depends on an encoder the installed libheif may lack, which says nothing about
  // reading it, so the test is skipped then, not failed.
  if (vips_heifsave_buffer(photo.get(), &buffer, &size, "compression", VIPS_FOREIGN_HEIF_COMPRESSION_AV1, "Q", 90,
                           nullptr) != 0) {
    GTEST_SKIP() << "this libheif writes no AV1: " << vips_error_buffer();
  }
  ImageResult result = ConvertForOldBrowser("image/avif", Bytes(buffer, size), 0);
  ASSERT_EQ(result.outcome, Outcome::Converted) << result.reason;
  EXPECT_EQ(result.contentType, "image/jpeg");
  ImagePtr back = Decode(result.bytes);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->Xsize, 256);
  EXPECT_LT(MeanDifference(photo.get(), back.get()), 4.0);
}

TEST_F(ImageConvertTest, AnimatedWebpBecomesGifWithEveryFrame) {
  // Frames that differ, as the WebP encoder merges equal neighbours.
  ImagePtr frame = PhotoLike(60, 40, false);
  VipsImage* inverted = nullptr;
  ASSERT_EQ(vips_invert(frame.get(), &inverted, nullptr), 0);
  ImagePtr other(inverted);
  VipsImage* frames[] = {frame.get(), other.get(), frame.get()};
  VipsImage* joined = nullptr;
  // One image across stacks the frames downwards, giving 60 by 120, the tall strip libvips uses
  // for animations.
  ASSERT_EQ(vips_arrayjoin(frames, &joined, 3, "across", 1, nullptr), 0);
  ImagePtr strip(joined);
  // Marks the strip as 120 / 40 = 3 pages. Without it the encoder would write one tall still, and
  // the converter would choose JPEG.
  vips_image_set_int(strip.get(), "page-height", 40);
  ImageResult result = ConvertForOldBrowser("image/webp", Webp(strip.get()), 0);
  ASSERT_EQ(result.outcome, Outcome::Converted) << result.reason;
  EXPECT_EQ(result.contentType, "image/gif");
  ImagePtr back = Decode(result.bytes, "n=-1");
  ASSERT_TRUE(back);
  EXPECT_EQ(vips_image_get_n_pages(back.get()), 3);
  EXPECT_EQ(back->Xsize, 60);
}

TEST_F(ImageConvertTest, WiderImagesAreScaledToTheWidth) {
  ImagePtr photo = PhotoLike(200, 150, false);
  ImagePtr withAlpha = PhotoLike(200, 150, true);
  struct Case {
    const char* type;
    std::string body;
    const char* expectedType;
  };
  // WebP changes format as well as size, while JPEG and PNG are re-encoded only because 200 is
  // wider than the bound of 100. The height follows the same halving, 150 to 75.
  const Case cases[] = {
      {"image/webp", Webp(photo.get()), "image/jpeg"},
      {"image/jpeg", Jpeg(photo.get()), "image/jpeg"},
      {"image/png", Png(withAlpha.get()), "image/png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ImageResult result = ConvertForOldBrowser(c.type, c.body, 100);
    ASSERT_EQ(result.outcome, Outcome::Converted) << result.reason;
    EXPECT_EQ(result.contentType, c.expectedType);
    ImagePtr back = Decode(result.bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Xsize, 100);
    EXPECT_EQ(back->Ysize, 75);
  }
}

TEST_F(ImageConvertTest, DecodableAndOtherTypesStayUnchanged) {
  ImagePtr photo = PhotoLike(120, 80, false);
  const std::string jpeg = Jpeg(photo.get());
  struct Case {
    const char* type;
    std::string body;
    int maxWidth;
  };
  // With a width bound set, the JPEG rows are decided from the image header. The PNG row returns
  // before its bytes are examined, and the last three at the type lookup, even the one whose body
  // really is WebP.
  const Case cases[] = {
      {"image/jpeg", jpeg, 640},    // narrower than the bound
      {"image/jpeg", jpeg, 120},    // exactly the bound
      {"Image/PNG", Png(photo.get()), 0},
      {"text/html", "<p>hello</p>", 640},
      {"image/svg+xml", "<svg/>", 640},
      {"application/octet-stream", Webp(photo.get()), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ImageResult result = ConvertForOldBrowser(c.type, c.body, c.maxWidth);
    EXPECT_EQ(result.outcome, Outcome::Unchanged) << result.reason;
    EXPECT_TRUE(result.bytes.empty());
  }
}

// A PNG header whose IHDR claims the size, with a valid CRC so that the
// loader takes the header; the one pixel of data behind it never matches.
std::string PngClaiming(uint32_t width, uint32_t height) {
  ImagePtr pixel = PhotoLike(1, 1, false);
  std::string png = Png(pixel.get());
  auto put32 = [&](size_t at, uint32_t value) {
    // PNG stores integers high byte first: 10100 is 0x2774 and goes in as 00 00 27 74.
    for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>(value >> (24 - 8 * i));
  };
  put32(16, width);  // IHDR data begins after the signature, length and type
  put32(20, height);
  // The CRC covers the 4-byte chunk type and 13 data bytes, 17 from offset 12, and sits right
  // behind them at 29. It has to be computed after both sizes are written.
  const auto* ihdr = reinterpret_cast<const Bytef*>(png.data() + 12);
  put32(29, static_cast<uint32_t>(crc32(0, ihdr, 17)));
  return png;
}

TEST_F(ImageConvertTest, BadOrOversizedImagesFailWithAReason) {
  ImagePtr photo = PhotoLike(320, 240, false);
  std::string corrupt = Webp(photo.get());
  // The first 40 bytes stay intact so the data is still recognised as WebP and fails in the
  // decoder, not in the sniffing. XOR with a nonzero value changes every byte it touches.
  for (size_t i = 40; i < corrupt.size(); i += 3) corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
  struct Case {
    const char* name;
    const char* type;
    std::string body;
    int maxWidth;
    ImageLimits limits;
    const char* reasonHas;
  };
  // The PNG row needs its width bound, since a PNG without one is returned Unchanged before any
  // check; 10100 x 10000 is 101,000,000 pixels against the default 100,000,000. "unreadable" fits
  // a failure in the header or in the pixels alike.
  const Case cases[] = {
      {"corrupt webp", "image/webp", corrupt, 0, {}, "unreadable"},
      {"truncated webp", "image/webp", Webp(photo.get()).substr(0, 200), 0, {}, "image"},
      {"not an image", "image/webp", "RIFF and then nothing", 0, {}, "not an image"},
      // ppmload is one of the loaders libvips marks untrusted.
      {"a PPM labelled webp", "image/webp", "P6\n2 2\n255\n" + std::string(12, '\x7f'), 0, {}, "not an image"},
      {"101 megapixels", "image/png", PngClaiming(10100, 10000), 640, {}, "over the bound"},
      {"over the byte bound", "image/webp", Webp(photo.get()), 0, {.maxInputBytes = 100}, "over the bound"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageResult result = ConvertForOldBrowser(c.type, c.body, c.maxWidth, c.limits);
    EXPECT_EQ(result.outcome, Outcome::Failed);
    EXPECT_NE(result.reason.find(c.reasonHas), std::string::npos) << result.reason;
    EXPECT_TRUE(result.bytes.empty());
  }
}

TEST_F(ImageConvertTest, ManyThreadsConvertAtOnce) {
  ImagePtr photo = PhotoLike(160, 120, false);
  ImagePtr withAlpha = PhotoLike(96, 96, true);
  const std::string webp = Webp(photo.get());
  const std::string alphaWebp = Webp(withAlpha.get());
  const std::string broken = webp.substr(0, webp.size() / 2);
  constexpr int kThreads = 8;
  constexpr int kRounds = 3;
  // Each thread writes only its own element, so the counters need no lock.
  std::vector<int> converted(kThreads, 0);
  std::vector<int> failed(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while threads run; the rest is shared by
    // reference and outlives them through the joins below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        // Three consecutive rounds hit each remainder once, so every thread gets each body exactly
        // once. Thread 1 sees remainders 1, 2, 0: webp, alphaWebp, broken.
        const std::string& body = (t + round) % 3 == 0 ? broken : (t + round) % 3 == 1 ? webp : alphaWebp;
        // Odd threads also scale down to 80, so both kinds of pipeline run side by side. Any
        // outcome but Converted is counted as failed.
        ImageResult result = ConvertForOldBrowser("image/webp", body, t % 2 ? 80 : 0);
        (result.outcome == Outcome::Converted ? converted : failed)[t]++;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(converted[t], 2) << "thread " << t;
    EXPECT_EQ(failed[t], 1) << "thread " << t;
  }
}

}  // namespace
}  // namespace ruv::images
