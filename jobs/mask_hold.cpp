/*
 * Shares per-frame masks among the workers of a run. The constructor makes an entry for each held
 * frame and counts the jobs whose window covers it; heldMask() makes or reuses the masks of a
 * window and unites them, and release() counts the jobs off and frees a mask after the last. A job
 * must call heldMask() before release(), and release() once only, or a mask could be gone while it
 * is still needed. Entries point into the recipe's heldFrames, so the recipe must outlive this
 * object and stay unchanged.
 */
#include "jobs/mask_hold.h"

#include <algorithm>
#include <limits>

namespace pixamo::jobs {

MaskHold::MaskHold(const std::vector<FrameJob> &jobs, const FrameRecipe &recipe) : recipe_(recipe) {
    for (const FrameJob &held : recipe.heldFrames)
        if (held.frame) entries_[*held.frame].job = &held;
    for (const FrameJob &job : jobs)
        if (job.frame)
            for (Entry *entry : window(*job.frame)) ++entry->users;
}

std::vector<MaskHold::Entry *> MaskHold::window(int32_t frame) {
    std::vector<Entry *> entries;
    // Computed in 64 bits so that frames near the 32-bit limits do not wrap. With hold 2, frame 10
    // covers the entries from 8 to 12 that exist.
    const int64_t first = int64_t{frame} - recipe_.hold, last = int64_t{frame} + recipe_.hold;
    for (auto it = entries_.lower_bound(static_cast<int32_t>(std::max<int64_t>(first, std::numeric_limits<int32_t>::min())));
         it != entries_.end() && it->first <= last; ++it)
        entries.push_back(&it->second);
    return entries;
}

std::shared_ptr<const masks::FrameMarks> MaskHold::maskOf(Entry &entry, const frames::ImageFile *input) {
    std::lock_guard lock(entry.making);
    if (!entry.made) {
        // Set before the attempt, so a failure is not tried again: its text is kept and thrown to
        // each job that needs this mask.
        entry.made = true;
        try {
            if (input) {
                entry.plane = std::make_shared<const masks::FrameMarks>(frameMask(*entry.job, recipe_, *input));
            } else {
                const frames::ImageFile image = frames::readImage(entry.job->input);
                entry.plane = std::make_shared<const masks::FrameMarks>(frameMask(*entry.job, recipe_, image));
            }
        } catch (const std::exception &error) {
            entry.error = error.what();
        }
    }
    if (!entry.error.empty()) throw FrameError(entry.error);
    return entry.plane;
}

masks::FrameMarks MaskHold::heldMask(const FrameJob &job, const frames::ImageFile &input) {
    if (!job.frame) return frameMask(job, recipe_, input);
    const auto own = entries_.find(*job.frame);
    // The shared mask is copied, because unite() below changes held while other workers may be
    // reading the original.
    masks::FrameMarks held = own != entries_.end() ? *maskOf(own->second, &input) : frameMask(job, recipe_, input);
    for (Entry *entry : window(*job.frame)) {
        if (entry == (own != entries_.end() ? &own->second : nullptr)) continue;
        held.unite(*maskOf(*entry, nullptr));
    }
    return held;
}

void MaskHold::release(const FrameJob &job) {
    if (!job.frame) return;
    for (Entry *entry : window(*job.frame)) {
        bool last = false;
        {
            // usersMutex_ guards the counts of all entries, so exactly one job sees a count reach
            // 0. The plane is then dropped under the entry's own lock, as maskOf() reads it.
            std::lock_guard lock(usersMutex_);
            last = --entry->users == 0;
        }
        if (last) {
            std::lock_guard lock(entry->making);
            entry->plane.reset();
        }
    }
}

}  // namespace pixamo::jobs
