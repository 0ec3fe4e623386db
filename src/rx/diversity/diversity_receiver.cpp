/*
 * Runs one or two matched receivers on the incoming blocks and merges their elements into a single
 * stream. A two-channel Feed begins the block on both branches, updates the shared timing from
 * their sub-block sums, and only then completes both and combines the results. diversity_ records
 * what was asked for, while stereo_ records how the last block was fed and decides whether the
 * getters pass the first branch through or combine. Changing between the two ways of feeding
 * restarts everything. Combined elements are returned as views of member arrays, which later calls
 * overwrite.
 */
#include "rx/diversity/diversity_receiver.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tarnwic {
namespace {

constexpr uint32_t kStrengthElements = 4;  // the current strength's leaky mean
// Keeps the total weight in Combine above zero as soon as one element is present, even when both
// strengths come out as 0.
constexpr float kLeastWeight = 1e-3f;
// Two branches' elements this close are the same element.
constexpr int64_t kSameElement = kBlockSamples / 4;
// Silence on both this long (1 s) is a gap: the shared timing starts afresh.
constexpr uint32_t kGapBlocks = 4;

}  // namespace

// An absent element weighs nothing and leaves the mean alone. Until count_ reaches 4 the mean is a
// plain average, after that each element moves it by a quarter. Example: a first element with mark
// 9 and space 1 makes the mean 10 and the strength 8; with a long-term Eb/N0 of 3 the weight is 8
// x 0.75 + 0.001 = 6.001.
float BranchWeights::Weigh(const MatchedElement& element, float longTermEbN0) {
    if (!element.present) return 0.0f;
    count_ = std::min(count_ + 1, kStrengthElements);
    mean_ += (element.mark + element.space - mean_) / static_cast<float>(count_);
    const float g = std::max(longTermEbN0, 0.0f);
    return std::max(mean_ - 2.0f, 0.0f) * (g / (1.0f + g)) + kLeastWeight;
}

DiversityReceiver::DiversityReceiver() {
    branch_[0] = std::make_unique<MatchedReceiver>();
}

void DiversityReceiver::SetDiversity(bool on) {
    if (on == diversity_) return;
    diversity_ = on;
    if (on && !branch_[1]) {
        branch_[1] = std::make_unique<MatchedReceiver>();
        // SetRewinding reaches only receivers that exist, so one made later has to be given the
        // stored setting here.
        branch_[1]->SetRewinding(rewinding_);
    }
    // Two-channel working starts with the first two-channel Feed, not here. UseStereo returns
    // early if one channel was already in use, hence the separate Restart.
    UseStereo(false);
    Restart();
}

void DiversityReceiver::UseStereo(bool stereo) {
    if (stereo == stereo_) return;
    stereo_ = stereo;
    // The second receiver was not fed while the first took one channel
    // (before diversity was switched on, during a mono input or a replay):
    // its samples count from further on.
    if (stereo) lag_ = branch_[0]->Samples() - branch_[1]->Samples();
    branch_[0]->ShareTiming(stereo ? &timing_ : nullptr);
    if (branch_[1]) branch_[1]->ShareTiming(stereo ? &timing_ : nullptr);
    Restart();
}

void DiversityReceiver::SetRewinding(bool on) {
    rewinding_ = on;
    for (auto& b : branch_)
        if (b) b->SetRewinding(on);
}

// Drops the signal history but keeps the mode, lag_ and the receivers already made.
void DiversityReceiver::Restart() {
    for (auto& b : branch_)
        if (b) b->Restart();
    timing_.Clear();
    heldBlocks_ = 0;
    for (auto& w : streamWeights_) w.Clear();
    for (auto& w : readWeights_) w.Clear();
    count_ = 0;
}

std::span<const MatchedElement> DiversityReceiver::Feed(
    std::span<const int16_t, kBlockSamples> block) {
    UseStereo(false);
    branch_[0]->Feed(block);
    return Elements();
}

std::span<const MatchedElement> DiversityReceiver::Feed(
    std::span<const int16_t, kBlockSamples> left, std::span<const int16_t, kBlockSamples> right) {
    if (!diversity_) return Feed(left);
    UseStereo(true);
    // Read before Begin takes the block, so that it is the number of the block's first sample.
    const int64_t blockStart = branch_[0]->Samples();
    branch_[0]->Begin(left);
    branch_[1]->Begin(right);
    // Has to stand between Begin and Complete: it needs this block's sub-block sums, and the
    // elements are then measured at the timing it sets.
    UpdateTiming(blockStart);
    const auto a = branch_[0]->Complete();
    const auto b = branch_[1]->Complete();
    count_ = Combine(a, b, streamWeights_, elements_.data(), elements_.size());
    return Elements();
}

std::span<const MatchedElement> DiversityReceiver::Elements() const {
    if (!stereo_) return branch_[0]->Elements();
    return {elements_.data(), count_};
}

std::span<const MatchedElement> DiversityReceiver::ReadElements() {
    if (!stereo_) return branch_[0]->ReadElements();
    // Held back alike, as long as neither branch has acquired the pair.
    const uint32_t delay = std::min(branch_[0]->ReadDelay(), branch_[1]->ReadDelay());
    const auto a = branch_[0]->ReadElementsBehind(delay);
    const auto b = branch_[1]->ReadElementsBehind(delay);
    // This stream has weights of its own, because its elements come at other times than those of
    // Feed and would disturb the running means there.
    return {read_.data(), Combine(a, b, readWeights_, read_.data(), read_.size())};
}

std::span<const MatchedElement> DiversityReceiver::FlushRead() {
    if (!stereo_) return branch_[0]->FlushRead();
    const auto a = branch_[0]->FlushRead();
    const auto b = branch_[1]->FlushRead();
    return {read_.data(), Combine(a, b, readWeights_, read_.data(), read_.size())};
}

bool DiversityReceiver::Acquired() const {
    if (!stereo_) return branch_[0]->Acquired();
    return branch_[0]->Acquired() || branch_[1]->Acquired();
}

const MatchedReceiver& DiversityReceiver::Heard() const {
    if (!stereo_) return *branch_[0];
    const MatchedReceiver& a = *branch_[0];
    const MatchedReceiver& b = *branch_[1];
    // A branch that alone has acquired wins whatever its SNR; otherwise the higher SNR decides,
    // and a tie goes to the first.
    if (a.Acquired() != b.Acquired()) return a.Acquired() ? a : b;
    return b.SnrDb() > a.SnrDb() ? b : a;
}

float DiversityReceiver::SnrDb() const {
    if (!stereo_) return branch_[0]->SnrDb();
    // Combining weighted by SNR adds the branches' SNRs.
    double sum = 0;
    for (const auto& b : branch_) {
        const float db = b->SnrDb();
        // Added as power ratios, not decibels: two branches at -10 dB give 0.1 + 0.1 = 0.2, about
        // -7 dB. A branch at the -40 dB floor adds nothing.
        if (db > -40.0f) sum += std::pow(10.0, db / 10.0);
    }
    if (sum <= 0) return -40.0f;
    return std::clamp(static_cast<float>(10.0 * std::log10(sum)), -40.0f, 60.0f);
}

float DiversityReceiver::EbN0(int b) const {
    const float db = branch_[b]->SnrDb();
    // The floor value counts as no signal at all, which leaves the branch just kLeastWeight in
    // UpdateTiming.
    return db <= -40.0f ? 0.0f : std::pow(10.0f, db / 10.0f) * kEbN0PerSnr;
}

void DiversityReceiver::UpdateTiming(int64_t blockStart) {
    const bool held0 = branch_[0]->Held(), held1 = branch_[1]->Held();
    const bool learn = !(held0 && held1);
    heldBlocks_ = learn ? 0 : heldBlocks_ + 1;
    // Tested for equality so that a long silence clears the timing once, at its fourth block, and
    // not again with each further block.
    if (heldBlocks_ == kGapBlocks) timing_.Clear();  // what follows may be another transmission
    std::array<float, kBranches> weight{};
    for (int b = 0; b < kBranches; ++b) {
        const float noise = branch_[b]->NoiseEnergy();
        const bool held = b == 0 ? held0 : held1;
        const float g = EbN0(b);
        // Dividing by the noise energy puts both branches on one scale. A held branch, or one with
        // no noise figure yet, has no say.
        weight[b] = noise > 0.0f && !held ? (g / (1.0f + g) + kLeastWeight) / noise : 0.0f;
    }
    const int64_t first = blockStart / kSubBlockSamples;
    for (int64_t q = first; q < first + kSubBlocksPerElement; ++q) {
        // The slots form a ring one element long: each new sub-block replaces the one that has
        // just left the window.
        const auto slot = static_cast<uint32_t>(q % kSubBlocksPerElement);
        float value = 0.0f;
        for (int b = 0; b < kBranches; ++b) {
            // Sub-block q in the branch's own count: with a lag of 320 sub-blocks, q = 325 is its
            // number 5.
            const int64_t own = q - Lag(b) / kSubBlockSamples;
            // Stored before the weight is tested, so the window has no stale slots when a branch
            // without weight gets its say back.
            windowMark_[b][slot] = branch_[b]->MarkSum(own);
            windowSpace_[b][slot] = branch_[b]->SpaceSum(own);
            if (weight[b] == 0.0f) continue;
            // A spread branch's window as its spread meter weighs it: in
            // nats, as the weight makes the one-bin value.
            const float spread = branch_[b]->SpreadWindowValue(own);
            if (spread > 0.0f) {
                value += spread / branch_[b]->NoiseEnergy();
                continue;
            }
            std::complex<float> m{}, s{};
            for (uint32_t i = 0; i < kSubBlocksPerElement; ++i) {
                m += windowMark_[b][i];
                s += windowSpace_[b][i];
            }
            // The sign is dropped because either tone may fill the window. One that straddles a
            // change of tone holds some of both and scores low, which is what reveals the element
            // boundaries.
            value += weight[b] * std::abs(std::norm(m) - std::norm(s));
        }
        timing_.AddWindowValue(value, learn);
    }
    timing_.Update();
}

// Merges two lists ordered by start into one, in the first receiver's sample count. Elements that
// start within kSameElement of each other become one; otherwise the earlier goes out alone.
// Merging stops when out is full.
uint32_t DiversityReceiver::Combine(std::span<const MatchedElement> a,
                                    std::span<const MatchedElement> b,
                                    std::array<BranchWeights, kBranches>& weights,
                                    MatchedElement* out, uint32_t room) {
    // Where an element of the second receiver starts in the first's samples.
    const auto startB = [&b, this](size_t j) { return b[j].start + lag_; };
    const std::array<float, kBranches> g = {EbN0(0), EbN0(1)};
    const std::array<bool, kBranches> silent = {branch_[0]->Silent(), branch_[1]->Silent()};
    uint32_t n = 0;
    size_t i = 0, j = 0;
    while ((i < a.size() || j < b.size()) && n < room) {
        const MatchedElement* pair[kBranches] = {nullptr, nullptr};
        if (i < a.size() && j < b.size() && std::llabs(a[i].start - startB(j)) <= kSameElement) {
            pair[0] = &a[i++];
            pair[1] = &b[j++];
        } else if (j >= b.size() || (i < a.size() && a[i].start < startB(j))) {
            pair[0] = &a[i++];
        } else {
            pair[1] = &b[j++];
        }
        // An absent element of one branch alone (its input silent, a gap
        // beginning) is no gap while the other branch hears.
        const int only = pair[1] == nullptr ? 0 : pair[0] == nullptr ? 1 : -1;
        // The element has already been stepped over, so skipping it cannot stall the loop. If the
        // other branch is silent too, it goes out as a gap.
        if (only >= 0 && !pair[only]->present && !silent[1 - only]) continue;

        MatchedElement e;
        e.branchCount = kBranches;
        e.present = false;
        float total = 0, mark = 0, space = 0, markPeak = 0, spacePeak = 0;
        for (int k = 0; k < kBranches; ++k) {
            const MatchedElement* x = pair[k];
            if (x == nullptr) continue;
            e.branches[k] = {x->mark,    x->space,  x->present,    x->markPhasor, x->spacePhasor,
                             x->bandLlr, x->banded, x->bandEnergy, x->bandMark};
            // The first branch's start and offset stand if it heard the element; otherwise the
            // second's, where there is one, replace them.
            if (!e.present || k == 0) {
                e.start = x->start + Lag(k);
                e.offsetHz = x->offsetHz;
            }
            e.present = e.present || x->present;
            if (x->present && x->banded) {
                e.bandLlr += x->bandLlr;
                e.banded = true;
            }
            // Also updates the branch's running mean, so it must be called once per element.
            // Example: mark energies 9 and 1 with weights 6 and 2 combine to 56 / 8 = 7.
            const float w = weights[k].Weigh(*x, g[k]);
            total += w;
            mark += w * x->mark;
            space += w * x->space;
            // Peaks are magnitudes, so their squares are averaged and the root taken below: 3 and
            // 4 at equal weight give about 3.54.
            markPeak += w * x->markPeak * x->markPeak;
            spacePeak += w * x->spacePeak * x->spacePeak;
        }
        if (total > 0.0f) {
            e.mark = mark / total;
            e.space = space / total;
            e.markPeak = std::sqrt(markPeak / total);
            e.spacePeak = std::sqrt(spacePeak / total);
        } else {
            // Nothing heard on either: the first branch's figures, absent.
            const MatchedElement& x = pair[0] != nullptr ? *pair[0] : *pair[1];
            e.mark = x.mark, e.space = x.space;
            e.markPeak = x.markPeak, e.spacePeak = x.spacePeak;
        }
        out[n++] = e;
    }
    return n;
}

}  // namespace tarnwic
