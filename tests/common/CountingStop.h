// A run's stop token that counts how often the run asks it and answers
// "stop" once it has been asked more than goOnFor times, so that tests count
// a run's bands without a clock.
#pragma once

#include <atomic>

#include "core/ImageProcessingStatus.h"

namespace vusk::test {

class CountingStop : public ImageProcessingStatus {
public:
    explicit CountingStop(int goOnFor) : goOnFor_(goOnFor) {}
    bool isCanceled() const override { return ++asked_ > goOnFor_; }
    int asked() const { return asked_; }

private:
    int goOnFor_;
    mutable std::atomic<int> asked_{0};
};

}  // namespace vusk::test
