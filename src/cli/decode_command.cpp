// tarnwic-cli decode: a recording through the station's receiver into the
// pictures of its displays, and the characters read if asked.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/recording.h"
#include "cli/repeat_options.h"
#include "core/engine_state.h"
#include "media/audio_source.h"
#include "media/png_file.h"
#include "rx/diversity/diversity_receiver.h"
#include "rx/repeat/repeat_search.h"
#include "station/repeat_report.h"

namespace tarnwic::cli {

namespace {

namespace fs = std::filesystem;

// Turns one recording into picture files and, on request, text and repeat-search files. The
// callback set up at the end hands the parsed options to RunDecode, which opens the recording,
// settles the receiver settings, decodes in a single pass and passes the resulting pages to
// WriteOutputs. A repeat search then reads the recording again from its start, because the first
// reader has been used up by the decode. Faults found along the way come back as a message in a
// shared error string, which RunDecode prints before returning the bad-input status. Notes about
// mono input, leftover samples or a short file go to standard error and leave the status at 0.
struct DecodeOptions {
    std::string input;
    std::string prefix;
    // Filled from two sides: the sensitivity options write into it directly, while RunDecode sets
    // the band index, phase and receiver from the fields below.
    ReceiveSettings settings;
    int bandwidth = 100;
    int channel = 0;  // 0: the mean of all channels
    // Kept as text because it holds either a number or the word auto; RunDecode tells them apart.
    std::string phase = "0";
    std::string receiver = "classic";
    // Set in the callback once parsing is over, since the receiver field alone cannot tell a
    // default "classic" from one that was typed.
    bool receiverGiven = false;
    bool text = false;
    bool diversity = false;
    RepeatSearchOptions repeat;
};

// 25 gives 0, 50 gives 1 and everything else 2. The check on --bandwidth admits only 25, 50 and
// 100, so from the command line the default case stands for 100.
int BandIndex(int hertz) {
    switch (hertz) {
        case 25:
            return 0;
        case 50:
            return 1;
        default:
            return 2;
    }
}

// Replaces the whole file. Binary mode keeps line ends as they are in the text on every platform.
bool WriteText(const std::string& path, const std::string& text, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closed before the test, because buffered text may reach the disk only here; a full disk
    // would otherwise go unnoticed until the destructor, which reports nothing.
    out.close();
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

// Why files named prefix... cannot be written, checked before any work:
// their folder missing or not a folder. Empty when it is there.
std::string OutputFolderFault(const std::string& prefix) {
    // "out/night" gives the folder "out"; a bare "night" gives an empty path, meaning the current
    // folder, and needs no check.
    const fs::path folder = fs::path(prefix).parent_path();
    if (folder.empty()) return {};
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return {};
    return "cannot write " + prefix + "-hell.png: " +
           (fs::exists(folder, ec) ? "" + folder.string() + " is not a folder"
                                   : "there is no folder " + folder.string());
}

// What went wrong writing a temporary file, said of the file it stands for.
std::string OfTarget(std::string error, const std::string& temporary, const std::string& target) {
    // The search goes on after the inserted name, so replaced text is not scanned again. With the
    // target "a-text.txt", "cannot write a-text.txt.part" becomes "cannot write a-text.txt".
    for (size_t at = error.find(temporary); at != std::string::npos;
         at = error.find(temporary, at + target.size()))
        error.replace(at, temporary.size(), target);
    return error;
}

// Writes the pictures (and the text, when read) under temporary names and
// moves them into place only when all are written, so a failure leaves none
// behind.
bool WriteOutputs(const std::string& prefix, const DecodedPages& pages, bool withText,
                  std::string& error) {
    // A final name paired with the function that writes its content to whatever path it is handed,
    // which lets one loop treat pictures and text alike.
    struct Output {
        std::string target;
        std::function<bool(const std::string&)> write;
    };
    // Makes the writer for one picture. The writer keeps references to the pixels, the pages and
    // the error string, all owned by the caller, so it must not outlive this call of WriteOutputs.
    const auto picture = [&](const std::vector<uint32_t>& pixels) {
        return [&pixels, &pages, &error](const std::string& path) {
            // The rows follow from the pixel count: 50000 pixels at a width of 1000 are 50 rows.
            // The width must not be zero; RunDecode gets here only after at least one block was
            // decoded.
            const int height = static_cast<int>(pixels.size() / pages.width);
            return media::WritePng(path, pixels.data(), pages.width, height,
                                   media::kFastPngCompression, error);
        };
    };
    std::vector<Output> outputs = {{prefix + "-hell.png", picture(pages.hell)},
                                   {prefix + "-waterfall.png", picture(pages.waterfall)}};
    if (withText) {
        outputs.push_back({prefix + "-text.txt", [&pages, &error](const std::string& path) {
                               return WriteText(path, pages.text, error);
                           }});
    }
    // The temporary names to clear away on failure. Removal errors are ignored, so a name that was
    // never created or has already been moved does no harm.
    std::vector<std::string> written;
    const auto abandon = [&written] {
        std::error_code ignored;
        for (const auto& file : written) fs::remove(file, ignored);
    };
    for (const Output& out : outputs) {
        const std::string temporary = out.target + ".part";
        // Noted before the write, so that a file left half written by a failure is removed too.
        written.push_back(temporary);
        if (!out.write(temporary)) {
            error = OfTarget(error, temporary, out.target);
            abandon();
            return false;
        }
    }
    // Starts only once every temporary file is complete. The temporary names lie beside their
    // targets, so each move stays within one folder.
    for (size_t i = 0; i < outputs.size(); ++i) {
        std::error_code ec;
        fs::rename(outputs[i].target + ".part", outputs[i].target, ec);
        if (ec) {
            error = "cannot write " + outputs[i].target + ": " + ec.message();
            abandon();
            std::error_code ignored;
            // Targets before i have already been moved into place and are no longer under their
            // temporary names, so abandon misses them and they are removed here.
            for (size_t j = 0; j < i; ++j) fs::remove(outputs[j].target, ignored);
            return false;
        }
    }
    return true;
}

// "1:02:03" for a number of seconds.
std::string ClockTime(int64_t seconds) {
    char text[32];
    // 3723 seconds give 3723 / 3600 = 1, 62 % 60 = 2 and 3723 % 60 = 3, hence "1:02:03". The hours
    // are not wrapped at 24.
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

// How far a decode has got, on one line of standard error rewritten in place
// a few times a second: the recording's time received and its length, and
// once the pace is known (after a second), the time left. The line is cleared
// when the decode ends.
class Progress {
  public:
    // A negative length counts as zero, which keeps the unsigned total from becoming huge. The
    // division drops a last partial block.
    explicit Progress(int64_t samples)
        : totalBlocks_(static_cast<uint64_t>(std::max<int64_t>(samples, 0)) / kBlockSamples) {}
    ~Progress() {
        // Returns to the line's start and erases to its end, but only if something was drawn, so a
        // decode that showed nothing prints no control codes.
        if (shown_) std::cerr << "\r\033[K" << std::flush;
    }
    // Not copyable: the destructor clears the terminal line, and a copy going away would wipe it
    // while the original was still drawing.
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void Show(uint64_t blocks) {
        const auto now = Clock::now();
        // The first call gets through whatever the time, as shown_ is still false and shownAt_
        // holds no real time yet. Later calls return until 250 ms have gone by.
        if (shown_ && now - shownAt_ < kInterval) return;
        shown_ = true;
        shownAt_ = now;
        // The total is raised to the blocks received when the length given was too small or zero.
        // This keeps the percentage at 100 or below and total - blocks from wrapping round below
        // zero.
        const uint64_t total = std::max(totalBlocks_, blocks);
        // A block lasts 256 ms, so 1000 blocks are 256 s and show as 0:04:16.
        std::cerr << "\rdecoding: " << ClockTime(static_cast<int64_t>(blocks * 256 / 1000))
                  << " of " << ClockTime(static_cast<int64_t>(total * 256 / 1000)) << " ("
                  << blocks * 100 / std::max<uint64_t>(total, 1) << " %)";
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        if (elapsed >= 1.0) {
            // Assumes the pace so far holds: 100 of 400 blocks after 2 s leave 2 * 300 / 100 = 6
            // s. The 0.5 added below rounds to the nearest second.
            const double left = elapsed * static_cast<double>(total - blocks) / blocks;
            std::cerr << ", about " << ClockTime(static_cast<int64_t>(left + 0.5)) << " left";
        }
        // Erases whatever a longer earlier line left to the right. The flush is needed because no
        // newline follows.
        std::cerr << "\033[K" << std::flush;
    }

  private:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kInterval = std::chrono::milliseconds(250);
    const uint64_t totalBlocks_;
    const Clock::time_point start_ = Clock::now();
    Clock::time_point shownAt_;
    bool shown_ = false;
};

// A file cut short (a recording stopped by a crash, a copy broken off) has
// a header that promises more samples than follow it: what there was is
// decoded, and said to be less. A converted rate's length is known only to
// a sample or so.
void NoteShortFile(const std::string& path, const media::AudioSource& reader,
                   const DecodedPages& pages) {
    constexpr int64_t kSlack = 64;
    // Whole blocks plus the leftover samples, that is, all the samples the decode took from the
    // file.
    const int64_t read =
        static_cast<int64_t>(pages.blocks) * kBlockSamples + static_cast<int64_t>(pages.trailing);
    const media::WavInfo& info = reader.Info();
    const double ratio = info.sampleRate > 0 ? double{media::kSourceRate} / info.sampleRate : 1.0;
    // The header counts frames at the file's own rate, so they are scaled to the receiver's: at a
    // receiver rate of 8000 Hz, 480000 frames at 48000 Hz claim 80000 samples. The larger of this
    // and the reader's length is taken. A header without a sample rate leaves the count unscaled.
    const int64_t claimed = std::max(
        reader.Length(), static_cast<int64_t>(static_cast<double>(info.claimedFrames) * ratio));
    if (claimed <= read + kSlack) return;
    const auto seconds = [](int64_t samples) {
        // Adding half a second's samples before dividing rounds to the nearest second, so 1.5 s
        // shows as 2.
        return ClockTime((samples + media::kSourceRate / 2) / media::kSourceRate);
    };
    std::cerr << "tarnwic-cli decode: " << path << " is shorter than its header says: it holds "
              << seconds(read) << " of the " << seconds(claimed)
              << " it claims; decoded what it holds\n";
}

// The searches below a single pass, run over the recording again on their
// own: PREFIX-stack.txt and PREFIX-stack-hell.png (the stack as it stood
// after the last repeat), PREFIX-expect.csv. A recording has no clock: its
// first sample is 00:00:00 UTC of 1970-01-01, as for the text lines.
bool WriteRepeatSearch(const DecodeOptions& options, double& periodS, std::string& error) {
    // Opened afresh with the same channel choice, since the decode has already read its own source
    // to the end.
    auto reader = media::AudioSource::Open(options.input, options.channel, error);
    if (!reader) return false;
    RepeatSearch search(options.repeat);
    std::string stackText, expectRows = std::string(kExpectHeader) + "\n";
    StackedReading last;
    // Turns whatever the search hands out into lines, for both Push and Finish. Start times go
    // from seconds to whole milliseconds, so 12.3456 becomes 12346. The newest stacked reading is
    // kept for the picture.
    const auto take = [&](const RepeatSearch::Output& out) {
        for (const StackedReading& r : out.stacked) {
            stackText += FormatStackLine(std::llround(r.startS * 1000), r) + "\n";
            last = r;
        }
        for (const BeaconPass& p : out.passes)
            expectRows += FormatExpectRow(std::llround(p.startS * 1000), p) + "\n";
    };
    // One buffer reused for each block. The first read that comes up short ends the loop, so a
    // last partial block is not searched.
    std::array<int16_t, kBlockSamples> block{};
    while (reader->Read(block) == kBlockSamples) take(search.Push(block));
    // Results the search gives only at the end are taken here, before the period is asked for and
    // the files are written.
    take(search.Finish());
    periodS = search.PeriodS();
    if (options.repeat.stack) {
        if (!WriteText(options.prefix + "-stack.txt", stackText, error)) return false;
        const port::Picture picture = PaintStack(last);
        if (!media::WritePng(options.prefix + "-stack-hell.png", picture.Bits(), picture.Width(),
                             picture.Height(), media::kFastPngCompression, error))
            return false;
    }
    if (!options.repeat.expect.empty() &&
        !WriteText(options.prefix + "-expect.csv", expectRows, error))
        return false;
    return true;
}

// Takes the options by value because it changes them, filling in the settings and perhaps the
// receiver, while the parsed ones stay as they were.
int RunDecode(DecodeOptions options) {
    const auto fail = [&](const std::string& message) {
        std::cerr << "tarnwic-cli decode: " << message << "\n";
        return kExitBadInput;
    };
    std::string error;
    auto reader = media::AudioSource::Open(options.input, options.channel, error);
    if (!reader) return fail(error);
    if (options.prefix.empty()) return fail("no output prefix given");
    // Checked before decoding, so that a mistyped folder is reported at once and not after a long
    // recording has been worked through.
    if (const std::string fault = OutputFolderFault(options.prefix); !fault.empty())
        return fail(fault);
    // Diversity: the two channels as two receivers, the waterfall their sum.
    std::unique_ptr<media::AudioSource> left, right;
    // Declared after left and right, so it is destroyed before the sources it is built from. Left
    // empty, it makes the decode run on the single reader.
    std::optional<DiversitySources> branches;
    if (options.diversity) {
        // Mono input gets a note, not a refusal: the branches stay empty, yet --diversity still
        // selects the matched receiver below.
        if (reader->Info().channels < 2) {
            std::cerr << "tarnwic-cli decode: " << options.input << ": " << kMonoDiversityText
                      << "\n";
        } else {
            // Channels count from 1, as 0 means the mix of all. The right one is opened only after
            // the left succeeded, so the error keeps the message of the one that failed.
            left = media::AudioSource::Open(options.input, 1, error);
            if (left) right = media::AudioSource::Open(options.input, 2, error);
            if (!left || !right) return fail(error);
            branches.emplace(DiversitySources{*left, *right});
        }
    }

    options.settings.bandIndex = BandIndex(options.bandwidth);
    options.settings.receiver.autoPhase = options.phase == "auto";
    // With auto the sampling phase keeps its default, since there is no number to convert.
    if (!options.settings.receiver.autoPhase)
        options.settings.samplingPhase = std::stoi(options.phase);
    // Reading text implies the matched receiver unless another is named; the
    // text is read from the matched receiver's elements either way.
    if ((options.text || options.diversity) && !options.receiverGiven) options.receiver = "matched";
    options.settings.receiver.matched = options.receiver == "matched";
    // Progress is for someone watching: shown only on a terminal.
    std::optional<Progress> progress;
    // Stays empty when standard error is not a terminal, so no control codes end up in a log file.
    std::function<void(uint64_t)> showProgress;
    if (isatty(STDERR_FILENO) == 1) {
        progress.emplace(reader->Length());
        // Holds a reference to progress, so it must not be called once progress has been reset.
        showProgress = [&progress](uint64_t blocks) { progress->Show(blocks); };
    }
    const DecodedPages pages = DecodeRecording(*reader, options.settings, options.text,
                                               showProgress, branches ? &*branches : nullptr);
    // Clears the progress line now, before any message or the summary could be printed onto it.
    progress.reset();
    // Stops before WriteOutputs, which needs at least one block to make pictures from.
    if (pages.blocks == 0) {
        return fail(RecordingTooShort(options.input));
    }

    if (!WriteOutputs(options.prefix, pages, options.text, error)) return fail(error);
    // Filled in by the repeat search; staying at 0 means that no period was found.
    double periodS = 0;
    if (options.repeat.Any() && !WriteRepeatSearch(options, periodS, error)) return fail(error);
    std::cout << "decoded " << pages.blocks << " blocks (" << pages.blocks * 256 / 1000.0
              << " s) into " << options.prefix << "-hell.png" << (options.text ? ", " : " and ")
              << options.prefix << "-waterfall.png";
    if (options.text) std::cout << " and " << options.prefix << "-text.txt";
    if (options.repeat.stack)
        std::cout << ", " << options.prefix << "-stack.txt and " << options.prefix
                  << "-stack-hell.png";
    if (!options.repeat.expect.empty()) std::cout << ", " << options.prefix << "-expect.csv";
    // The found period is mentioned only when none was given, as a given one is already known to
    // the user.
    if (options.repeat.stack && options.repeat.periodS <= 0) {
        if (periodS > 0)
            std::cout << "; the repeat period found: " << periodS << " s";
        else
            std::cout << "; no repeat period found";
    }
    std::cout << "\n";
    // Only whole blocks are decoded, so the rest is reported instead of being dropped silently.
    if (pages.trailing > 0) {
        std::cerr << "tarnwic-cli decode: ignored the last " << pages.trailing
                  << " samples, less than a whole block\n";
    }
    NoteShortFile(options.input, *reader, pages);
    return 0;
}

}  // namespace

// The options live in a shared pointer because parsing happens after this function has returned:
// the app writes into the fields then, and the callback's copy of the pointer keeps them alive.
// The status is held by reference and must outlive the parse.
void AddDecodeCommand(CLI::App& app, int& status) {
    auto options = std::make_shared<DecodeOptions>();
    CLI::App* decode = app.add_subcommand(
        "decode",
        "Run a recording through the receiver, block by block, into PREFIX-hell.png and "
        "PREFIX-waterfall.png (and with --text PREFIX-text.txt)");
    decode
        ->add_option("FILE", options->input,
                     "Recording to decode: WAV, FLAC, Ogg or any other sound file, at any "
                     "sample rate (converted to 8000 Hz)")
        ->required();
    decode->add_option("-o,--output", options->prefix, "Prefix of the output files")->required();
    decode
        ->add_option("--channel", options->channel,
                     "Decode channel N alone, counting from 1 (1 is the left channel); by "
                     "default all channels are mixed to one")
        ->check(CLI::Validator(
            [](const std::string& value) -> std::string {
                // An empty result accepts the value, any other text is the error shown. Digits
                // alone are not enough: one must differ from 0, so "2" and "10" pass while "0",
                // "00", "-1" and an empty value are refused.
                return value.find_first_not_of("0123456789") == std::string::npos &&
                               value.find_first_not_of('0') != std::string::npos
                           ? ""
                           : "channels count from 1 (1 is the left channel), not " + value;
            },
            "CHANNEL"));
    decode
        ->add_option("--phase", options->phase,
                     "FFT sampling phase, 0..1023, or auto to follow the element timing "
                     "found in the signal (default 0)")
        ->check(CLI::Range(0, 1023) | CLI::IsMember({"auto"}));
    decode
        ->add_option("--receiver", options->receiver,
                     "classic (the FFT receiver) or matched (each element measured whole, "
                     "finding its own timing and frequency offset); default classic")
        ->check(CLI::IsMember({"classic", "matched"}));
    decode->add_flag("--text", options->text,
                     "Also read the text into PREFIX-text.txt, a line at a time as the window "
                     "shows it: \"00:01:23Z  -21 dB  +37 Hz  CQ CQ DE Q1ABC\", the time into "
                     "the recording the line began, the SNR in 2500 Hz and the offset, then "
                     "the characters, _ for each that could not be read; implies --receiver "
                     "matched unless another is named");
    decode
        ->add_flag("--diversity", options->diversity,
                   "Diversity reception: the left and right channels are two receivers of the "
                   "same signal, combined by the matched receiver (implies --receiver matched "
                   "unless another is named); a mono file is received as it is")
        ->excludes("--channel");
    AddRepeatOptions(*decode, options->repeat,
                     "each line into PREFIX-stack.txt, the last stack painted into "
                     "PREFIX-stack-hell.png",
                     "each pass found into PREFIX-expect.csv, utc,snr_db_2500hz,offset_hz,score",
                     "the time into the recording");
    decode
        ->add_option("--bandwidth", options->bandwidth,
                     "Band width in Hz: 25, 50 or 100 (default 100)")
        ->check(CLI::IsMember({25, 50, 100}));
    decode
        ->add_option("--sens", options->settings.displaySens,
                     "Main display sensitivity, 1..100 (default 30)")
        ->check(CLI::Range(1, 100));
    decode
        ->add_option("--waterfall-sens", options->settings.waterfallSens,
                     "Waterfall sensitivity, 1..5 (default 3)")
        ->check(CLI::Range(1, 5));
    decode->callback([options, decode, &status] {
        // Asked here because the count is known only after parsing; RunDecode uses it to leave an
        // explicitly named receiver alone.
        options->receiverGiven = decode->count("--receiver") > 0;
        // Options refused here end the command before the recording is opened or a file written.
        if (!RepeatOptionsValid(options->repeat, "decode")) {
            status = kExitBadInput;
            return;
        }
        status = RunDecode(*options);
    });
}

}  // namespace tarnwic::cli
