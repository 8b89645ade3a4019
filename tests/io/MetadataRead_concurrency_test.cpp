/*
 * Writes small JPEGs with known EXIF or XMP values, reads each once on the main thread as the
 * reference, then lets eight threads repeat the reads and counts the answers that differ. Each
 * metadata object is reduced to a Summary so that answers compare by value. The threads only read
 * the shared file list and references, and report through two atomic counters that are checked
 * after the join.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include "common/TestUtil.h"
#include "io/ExifReader.h"
#include "io/MetadataFiles.h"

using namespace vusk;

namespace {

struct Summary {
    float fNumber, isoSpeed, minFocalLen;
    std::string cameraName, cameraModel, lensModel;
    long exifCount;
    bool operator==(const Summary&) const = default;
};

Summary summarise(const std::shared_ptr<ImageMetadata>& m) {
    // A null result becomes zeros and empty strings, so it differs from any reference that holds a
    // value.
    if (!m) return {};
    const SarvikExifData& r = m->cameraRecord;
    return {r.fNumber,
            r.isoSpeed,
            r.minFocalLen,
            r.cameraName,
            r.cameraModel,
            r.lensModel,
            m->exif ? m->exif->count() : 0L};
}

}  // namespace

// Eight threads read the metadata of the same files at once, through all three
// locked entry points; every read must give what a single thread gets.
TEST(MetadataReadConcurrencyTest, EightThreadsReadTheSameFiles) {
    test::TempDir dir;
    std::vector<std::string> files;
    for (int i = 0; i < 4; ++i) {
        const std::string path = (dir / ("exif" + std::to_string(i) + ".jpg")).string();
        test::writeSolidJpeg(path);
        // Values vary with i (20/10 gives 2.0, 23/10 gives 2.3), so an answer taken from another
        // file shows as a mismatch.
        test::addMetadata(path, {{"Exif.Photo.FNumber", std::to_string(20 + i) + "/10"},
                                 {"Exif.Image.Make", "Maker"},
                                 {"Exif.Image.Model", "Model " + std::to_string(i)},
                                 {"Exif.Photo.LensSpecification", "24/1 70/1 28/10 4/1"}});
        files.push_back(path);
        const std::string xmp = (dir / ("xmp" + std::to_string(i) + ".jpg")).string();
        test::writeSolidJpeg(xmp);
        test::addMetadata(xmp, {{"Xmp.exif.ISOSpeedRatings", std::to_string(100 * (i + 1))},
                                {"Xmp.exifEX.LensModel", "Lens " + std::to_string(i)},
                                {"Xmp.dc.title", "picture"}});
        files.push_back(xmp);
    }
    for (const char* real : {"photos/libtiffpic_pc260001.tif", "heic/greyhounds-looking-for-a-table.heic"})
        if (const auto path = test::testDataFile(real); !path.empty()) files.push_back(path.string());

    std::vector<Summary> expected;
    for (const auto& f : files) expected.push_back(summarise(getMetadata(f)));
    // EXIF and XMP files alternate, so these are the first of each kind; without this check, empty
    // references could match empty reads.
    ASSERT_EQ(expected[0].fNumber, 2.0f);
    ASSERT_EQ(expected[1].lensModel, "Lens 0");

    constexpr int kThreads = 8, kRounds = 6;
    std::atomic<int> mismatches{0}, reads{0};
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int round = 0; round < kRounds; ++round)
                for (std::size_t k = 0; k < files.size(); ++k) {
                    // Thread t starts at file t: with eight files, thread 3 reads 3 to 7, then 0
                    // to 2.
                    const std::size_t i = (k + static_cast<std::size_t>(t)) % files.size();
                    if (!(summarise(getMetadata(files[i])) == expected[i])) ++mismatches;
                    // Thread 0 adds getExif in round 0, openExivImage in round 1 and nothing in
                    // round 2; thread 1 is one step ahead.
                    if ((round + t) % 3 == 0) {
                        const auto exif = getExif(files[i]);
                        if (!exif || exif->count() != expected[i].exifCount) ++mismatches;
                    } else if ((round + t) % 3 == 1) {
                        if (!openExivImage(files[i])) ++mismatches;
                    }
                    ++reads;
                }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(reads.load(), kThreads * kRounds * static_cast<int>(files.size()));
}
