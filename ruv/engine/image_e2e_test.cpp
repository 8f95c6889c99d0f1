// Images through the real ruv with bImages on: WebP and AVIF answers arrive
// as JPEG of the same picture, scaled to iImageMaxWidth; a corrupt WebP goes
// byte for byte as it came, its failure in the access log; with bImages off
// nothing changes; and libvips is mapped at the first conversion alone.
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "testsupport/compress.h"
#include "testsupport/origin.h"
#include "testsupport/running_ruv.h"
#include "testsupport/support.h"

namespace {

using testsupport::Origin;

struct Unref {
    void operator()(VipsImage* image) const { g_object_unref(image); }
};
using Image = std::unique_ptr<VipsImage, Unref>;

Image Photo(int width, int height) {
    if (VIPS_INIT("image_e2e_test") != 0) return nullptr;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned char* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
            p[0] = static_cast<unsigned char>(255 * x / width);
            p[1] = static_cast<unsigned char>(128 + 100 * std::sin(x * 0.05) * std::cos(y * 0.07));
            p[2] = static_cast<unsigned char>(255 * y / height);
        }
    }
    return Image(vips_image_new_from_memory_copy(pixels.data(), pixels.size(), width, height, 3, VIPS_FORMAT_UCHAR));
}

std::string Take(void* buffer, std::size_t size) {
    std::string bytes(static_cast<const char*>(buffer), size);
    g_free(buffer);
    return bytes;
}

std::string Webp(VipsImage* image) {
    void* buffer = nullptr;
    std::size_t size = 0;
    if (vips_webpsave_buffer(image, &buffer, &size, "Q", 90, nullptr) != 0) return "";
    return Take(buffer, size);
}

// "" when this libvips writes no AVIF.
std::string Avif(VipsImage* image) {
    void* buffer = nullptr;
    std::size_t size = 0;
    if (vips_heifsave_buffer(image, &buffer, &size, "compression", VIPS_FOREIGN_HEIF_COMPRESSION_AV1, "Q", 90,
                             nullptr) != 0) {
        vips_error_clear();
        return "";
    }
    return Take(buffer, size);
}

double MeanDifference(VipsImage* a, VipsImage* b) {
    VipsImage* difference = nullptr;
    VipsImage* magnitude = nullptr;
    double mean = 1e9;
    if (vips_subtract(a, b, &difference, nullptr) == 0 && vips_abs(difference, &magnitude, nullptr) == 0)
        vips_avg(magnitude, &mean, nullptr);
    if (magnitude) g_object_unref(magnitude);
    if (difference) g_object_unref(difference);
    return mean;
}

std::string Answer(const std::string& type, const std::string& body) {
    return "HTTP/1.0 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

struct Split {
    std::string header, body;
};
Split SplitAnswer(const std::string& answer) {
    const std::size_t end = answer.find("\r\n\r\n");
    if (end == std::string::npos) return {answer, ""};
    return {answer.substr(0, end + 2), answer.substr(end + 4)};
}

bool Maps(int pid, const std::string& library) {
    return testsupport::ReadFile("/proc/" + std::to_string(pid) + "/maps").find(library) != std::string::npos;
}

// A profile every browser meets: no condition.
std::string Images(bool on) {
    return std::string("\"bAccessLog\"=dword:00000001\n\"iSendPauseMs\"=dword:00000000\n\n[HKEY_CURRENT_USER\\Software\\Wem\\ruv\\Profiles\\10-old]\n") +
           "\"bImages\"=dword:0000000" + (on ? "1" : "0") + "\n\"iImageMaxWidth\"=dword:000000c8\n";
}

// The picture the browser got, decoded, against the original scaled to 200.
void ExpectSamePicture(VipsImage* original, const std::string& answer) {
    const Split got = SplitAnswer(answer);
    EXPECT_NE(got.header.find("Content-Type: image/jpeg\r\n"), std::string::npos) << got.header;
    EXPECT_NE(got.header.find("Content-Length: " + std::to_string(got.body.size()) + "\r\n"), std::string::npos)
        << got.header;
    Image decoded(vips_image_new_from_buffer(got.body.data(), got.body.size(), "", nullptr));
    ASSERT_TRUE(decoded) << vips_error_buffer();
    EXPECT_EQ(vips_image_get_width(decoded.get()), 200);
    EXPECT_EQ(vips_image_get_height(decoded.get()), 150);
    VipsImage* scaled = nullptr;
    ASSERT_EQ(vips_resize(original, &scaled, 0.5, nullptr), 0);
    Image smaller(scaled);
    EXPECT_LT(MeanDifference(decoded.get(), smaller.get()), 8.0);
}

TEST(Images, WebpAndAvifArriveAsScaledJpegAndLibvipsComesWithTheFirst) {
    testsupport::TempHome home;
    Image photo = Photo(400, 300);
    ASSERT_TRUE(photo);
    const std::string webp = Webp(photo.get());
    ASSERT_FALSE(webp.empty());
    const std::string avif = Avif(photo.get());
    Origin webpSite(Answer("image/webp", webp));
    Origin avifSite(Answer("image/avif", avif));
    testsupport::RunningRuv ruv;
    ruv.Start(Images(true));
    for (const char* library : {"/ruvimages.so", "/libvips.so"})
        EXPECT_FALSE(Maps(ruv.pid(), library)) << library << " at start";

    // The browser's Accept goes to the origin as it is.
    const std::string at = "127.0.0.1:" + std::to_string(webpSite.port());
    ExpectSamePicture(photo.get(), ruv.Exchange("GET http://" + at + "/photo.webp HTTP/1.0\r\nHost: " + at +
                                                "\r\nAccept: image/gif, image/jpeg, */*\r\n\r\n"));
    EXPECT_NE(webpSite.Received().find("\r\nAccept: image/gif, image/jpeg, */*\r\n"), std::string::npos);
    EXPECT_TRUE(Maps(ruv.pid(), RUV_BIN_DIR "/ruvimages.so"));
    EXPECT_TRUE(Maps(ruv.pid(), "/libvips.so"));

    // Chunked and gzip-coded, the same picture: the image step undoes both.
    const std::string gzipped = testsupport::Compress(testsupport::Compression::Gzip, webp);
    std::string chunked;
    for (std::size_t from = 0; from < gzipped.size(); from += 1000) {
        const std::string piece = gzipped.substr(from, 1000);
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        chunked += size + piece + "\r\n";
    }
    chunked += "0\r\n\r\n";
    Origin codedSite("HTTP/1.1 200 OK\r\nContent-Type: image/webp\r\nTransfer-Encoding: chunked\r\n"
                     "Content-Encoding: gzip\r\n\r\n" + chunked);
    const std::string coded = ruv.Get(codedSite.port(), "/coded.webp");
    ExpectSamePicture(photo.get(), coded);
    EXPECT_EQ(SplitAnswer(coded).header.find("Transfer-Encoding"), std::string::npos) << coded;
    EXPECT_EQ(SplitAnswer(coded).header.find("Content-Encoding"), std::string::npos) << coded;

    if (avif.empty()) GTEST_SKIP() << "this libvips writes no AVIF";
    ExpectSamePicture(photo.get(), ruv.Get(avifSite.port(), "/photo.avif"));
}

// A corrupt WebP goes as it came, header and all, and the access log says
// why; so does one past the converter's bound; with bImages off a good one
// goes as it came too, and libvips stays away.
// The same two values in the main settings serve every browser alike.
TEST(Images, TheMainSettingsConvertForEveryBrowser) {
    testsupport::TempHome home;
    Image photo = Photo(400, 300);
    ASSERT_TRUE(photo);
    Origin site(Answer("image/webp", Webp(photo.get())));
    testsupport::RunningRuv ruv;
    ruv.Start("\"bImages\"=dword:00000001\n\"iImageMaxWidth\"=dword:000000c8\n");
    ExpectSamePicture(photo.get(), ruv.Get(site.port(), "/photo.webp"));
}

TEST(Images, WhatIsNotConvertedGoesAsItCame) {
    testsupport::TempHome home;
    Image photo = Photo(400, 300);
    ASSERT_TRUE(photo);
    std::string corrupt = Webp(photo.get());
    ASSERT_GT(corrupt.size(), 100u);
    corrupt.resize(60);
    const std::string good = Webp(photo.get());
    Origin corruptSite(Answer("image/webp", corrupt));
    Origin goodSite(Answer("image/webp", good));
    testsupport::RunningRuv ruv;

    ruv.Start(Images(false));
    EXPECT_EQ(SplitAnswer(ruv.Get(goodSite.port(), "/photo.webp")).body, good);
    EXPECT_FALSE(Maps(ruv.pid(), "/libvips.so"));

    ruv.Start(Images(true));
    const Split got = SplitAnswer(ruv.Get(corruptSite.port(), "/broken.webp"));
    EXPECT_EQ(got.body, corrupt);
    EXPECT_NE(got.header.find("Content-Type: image/webp\r\n"), std::string::npos) << got.header;
    EXPECT_NE(got.header.find("Content-Length: " + std::to_string(corrupt.size()) + "\r\n"), std::string::npos)
        << got.header;

    // Past the converter's 32 MB: what was held, then the rest, as it came.
    std::string huge = good;
    huge.resize((33u << 20) + 17, 'x');
    Origin hugeSite(Answer("image/webp", huge));
    const Split big = SplitAnswer(ruv.Get(hugeSite.port(), "/huge.webp"));
    EXPECT_TRUE(big.body == huge) << big.body.size();
    EXPECT_NE(big.header.find("Content-Type: image/webp\r\n"), std::string::npos) << big.header;

    ruv.Stop();
    const std::string log = testsupport::ReadFile(platform::AccessLogFilePath());
    const std::size_t line = log.find("/broken.webp");
    ASSERT_NE(line, std::string::npos) << log;
    EXPECT_NE(log.find(" image-failed \"", line), std::string::npos) << log;
}

// A packager's tree without the module: images go as they came, and one
// line says why, once.
TEST(Images, WithoutTheModuleImagesGoAsTheyCame) {
    testsupport::TempHome home;
    testsupport::TempDir tree;
    for (const auto& entry : std::filesystem::directory_iterator(RUV_BIN_DIR)) {
        const std::string name = entry.path().filename().string();
        if (name == "ruv" || (name.ends_with(".so") && name != "ruvimages.so"))
            std::filesystem::copy_file(entry.path(), tree.path() + "/" + name);
    }
    Image photo = Photo(400, 300);
    ASSERT_TRUE(photo);
    const std::string webp = Webp(photo.get());
    Origin site(Answer("image/webp", webp));
    Origin again(Answer("image/webp", webp));
    testsupport::RunningRuv ruv;
    ruv.UseProgram(tree.path() + "/ruv");
    ruv.Start(Images(true));
    EXPECT_EQ(SplitAnswer(ruv.Get(site.port(), "/photo.webp")).body, webp);
    EXPECT_EQ(SplitAnswer(ruv.Get(again.port(), "/photo.webp")).body, webp);
    const std::string said = ruv.Stderr();
    const std::string line = "ruv: images relayed unchanged (" + tree.path() + "/ruvimages.so: ";
    const std::size_t first = said.find(line);
    EXPECT_NE(first, std::string::npos) << said;
    EXPECT_EQ(said.find("images relayed unchanged", first + line.size()), std::string::npos) << said;
}

}  // namespace
