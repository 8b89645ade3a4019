// Writing an output file so that it is either complete or untouched: the
// writer fills a private temporary file beside the output, the file is
// opened again to check it holds a picture of the size written, and only then
// is it renamed over the output. A failed or interrupted write leaves the
// output as it was (or absent) and no temporary file behind.
#pragma once

#include <ctime>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "core/Export.h"
#include "core/ImageData.h"
#include "core/Types.h"

namespace vusk {

struct ExportParameters;

// One safe write of one output. Not shared between threads; distinct objects
// may work at once, also on outputs in one folder. The library installs no
// signal handler: a host that wants an interrupted run to leave no temporary
// file removes temporaryPath() in its own handler (a copy of it in a fixed
// buffer, since a handler may only call async-signal-safe functions).
class VUSK_API SafeOutput {
public:
    using ImagePtr = std::shared_ptr<const ImageDataRGBf>;

    // Makes the temporary file beside the output (beside the file a symbolic
    // link names, so that the link stays a link), locked for as long as the
    // object lives. Throws std::runtime_error "cannot write to FOLDER: why"
    // when the folder takes no new file, and std::length_error "the output
    // path OUTPUT is too long" when the temporary's name would exceed the
    // system's path limit.
    explicit SafeOutput(const std::string& output);
    // Removes the temporary file unless it replaced the output.
    ~SafeOutput();
    SafeOutput(const SafeOutput&) = delete;
    SafeOutput& operator=(const SafeOutput&) = delete;

    // The output as it was given.
    const std::string& output() const { return output_; }
    // The file that is replaced: the output, or the file its link names.
    const std::string& target() const { return target_; }
    // The temporary file ("." + the output's stem + ".vusk-" + six letters or
    // digits + the output's extension, which the writer picks the format
    // from); empty once it replaced the output.
    const std::string& temporaryPath() const { return temporary_; }

    // The export of ImageMagickReader::writeImageToFile into the temporary
    // file (params.path is not used), checked and moved over the output.
    // True when the output was replaced. False when the writer failed or the
    // written file does not open again as a picture of the size written;
    // failureReason() says why in words. The writer's exceptions reach the
    // caller with the temporary's name replaced by the output's.
    bool write(ImagePtr image, const ExportParameters& params);
    // The same for the multi-image writer; the first frame's size is checked.
    bool write(std::shared_ptr<std::list<ImagePtr>> images, const ExportParameters& params);
    // A writer of the caller's own: it fills the path it is given (the
    // temporary file) and returns the size of the picture it wrote, or
    // nothing when it wrote none. Then as above: true when the file read back
    // at that size replaced the output; false, with the reason, otherwise, and
    // the temporary file stays for another write.
    using Writer = std::function<std::optional<_Size<int>>(const std::string& path)>;
    bool write(const Writer& writeTo);
    // Why the last write returned false; empty after one that succeeded.
    const std::string& failureReason() const { return failureReason_; }

    // A process killed outright leaves its temporary file behind. Removes,
    // in folder, this user's temporary files of this naming that are older
    // than olderThanSeconds and locked by no living writer; returns how many.
    static int removeStaleTemporaries(const std::string& folder, std::time_t olderThanSeconds = 60);

private:
    // expectedSize and checkSize are read once writeTo has returned.
    bool writeChecked(const std::function<bool(const std::string&)>& writeTo, const _Size<int>& expectedSize,
                      const bool& checkSize);
    void replaceOutput();

    std::string output_;
    std::string target_;
    std::string temporary_;
    std::string failureReason_;
    int fd_ = -1;
};

// The file a write to path replaces: the file a symbolic link names (the
// link is followed to its end, also when that file does not exist yet), else
// path itself (also for a loop of links).
VUSK_API std::string safeOutputTarget(const std::string& path);

}  // namespace vusk
