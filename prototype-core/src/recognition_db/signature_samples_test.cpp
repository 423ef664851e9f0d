// One text each signature of the compiled-in pack must recognise and one near miss it
// must not. Report texts say "panic" where our own patterns say "DORER".
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "recognition_db/pack_in_force.h"
#include "recognition_db/signature_matching.h"

namespace vkr::recognition_db {
namespace {

// One row of the table below. The members are views of string literals, so they stay valid for the
// whole run. A row speaks only about its own id: the two texts may hit other signatures as well,
// and the test does not look at those.
struct Sample {
    std::string_view id;
    std::string_view positive;
    // Must leave this id out of both result lists, `matches` and `blocked`. Most rows differ from
    // their positive text by a detail, such as "SMCPANIC" without the blank or "ANS2 Recoverable
    // Panics" with one letter more.
    std::string_view negative;
};

// In pack order.
constexpr Sample kSamples[] = {
    {"SIG-SMC-ASSERT", "SMC PANIC - ASSERT: (status == kSMCSuccess)", "SMCPANIC - ASSERT"},
    {"SIG-THERMAL-WDT", "userspace watchdog timeout: no successful checkins from com.apple.thermalmonitord",
     "userspace watchdog timeout: no successful checkins from thermalmonitordx"},
    {"SIG-MISSING-SENSOR", "Missing sensor(s): TG0B", "Missing sensors: TG0B"},
    {"SIG-USERSPACE-WDT", "userspace watchdog timeout: no successful checkins from com.apple.backboardd",
     "userspace watch dog timeout"},
    {"SIG-AOP", "panic(cpu 0 caller 0xfffffff01a2b3c4d): AOP PANIC - pearl power", "AOP PANICKED"},
    {"SIG-SEP", "SEP Panic: :sks /sks : 0x0001f", "SEP panicked"},
    {"SIG-ANE-IDLE", "H11ANE: ANE firmware failed to become idle after 5000ms", "ANE failed to be idle"},
    {"SIG-SLEEP-WAKE", "Sleep/Wake hang detected", "Sleep / Wake hang detected"},
    {"SIG-PCIE-ACCESS", "PCIe config space access failed for device", "PCIe config space access succeeded"},
    {"SIG-KERNEL-DATA-ABORT", "Kernel data abort. at pc 0xfffffff0", "Kernel data-abort"},
    {"SIG-ANS2", "ANS2 Recoverable Panic - Unexpected link down", "ANS2 Recoverable Panics"},
    {"SIG-I2C-ERROR", "i2c3 transaction timeout", "i2c3 transaction ok"},
    {"SIG-RESET-RECORD", "ResetCounter: 2", "ResetCounters: 2; Reset reasons 5"},
    {"RESEARCH-CS42L77", "AppleCS42L77Audio::start", "applecs42l77audio::start"},
    {"SIG-IOMEDIA-BUSY", "busy timeout[0], (60s): 'IOMediaBSDClient'", "IOMediaBSDClient busy timeout"},
    {"SIG-WDT-HEADER", "panic(cpu 1 caller 0xfffffff0270a4e10): watchdog timeout: no checkins from watchdogd",
     "panic(cpu 1 caller 0x1): watchdog fired"},
    {"SIG-SOC-HOT", "AppleSocHot: Hot Hot Hot", "AppleSocHot: Hot Hot"},
    {"SIG-AOP-DATA-ABORT", "AOP DATA ABORT", "AOP DATA ABORTED"},
    {"SIG-AOP-PREFETCH-ABORT", "AOP PREFETCH ABORT pc=0x1", "AOP PREFETCH"},
    {"SIG-AOP-NMI-POWER", "AOP PANIC - NMI POWER", "AOP NMI POWERED"},
    {"SIG-AOP-BOSCH", "AOP PANIC - K2 - bosch control", "AOP PANIC - K2 bosch"},
    {"SIG-DCP-SERROR", "DCP SERROR", "DCP S ERROR"},
    {"SIG-DCP-DORER", "DCP PANIC - RTKit endpoint timeout", "DCPPANIC - RTKit"},
    {"SIG-IOMFB-INT-FAILURE", "IOMFB int_handler: failure", "IOMFB int_handler: success"},
    {"SIG-SEP-ROM-BOOT", "SEP ROM Boot Panic", "SEP ROM Boot"},
    {"SIG-UNDEFINED-KERNEL-INSTRUCTION", "Undefined kernel instruction: pc=0x1", "Undefined user instruction"},
    {"SIG-KERNEL-INSTRUCTION-FETCH", "Kernel instruction fetch abort: pc=0xfff", "Kernel instruction fetch"},
    {"SIG-BASEBAND-RADIO-CONSEQUENCE", "Baseband radio consequence failed", "Baseband radio consequence pending"},
    {"SIG-I2C-SCL-STUCK", "i2c2::_checkBusStatus SCL is stuck low for device audio-speaker",
     "i2c2::_checkBusStatus SDA is stuck low"},
    {"SIG-H2FMI-WMR-TIMEOUT", "IOP panic: h2fmi_get_nand_status: WMR_PANIC: Timeout waiting for NAND status:",
     "IOP panic: h2fmi_get_nand_status: WMR_PANIC: all good"},
    {"SIG-SEP-MEMORY-PROTECTION", "SEP Memory Protection Module error", "SEP Memory Protection Module"},
    {"SIG-PCIE-WLAN-TRAIN", "apcie[0:wlan] failed to train link", "apcie[0:bt] failed to train link"},
    {"SIG-DRIVER-POWER-TIMEOUT",
     "AppleCS46L0xDevice::setPowerState(0xfffffff1, 1 -> 0) timed out after 10004 ms @IOServicePM.cpp:5541",
     "AppleCS46L0xDevice::setPowerState(0xfffffff1) timed out after ms @IOServicePM.cpp:5541"},
    {"SIG-I2C-CHECK-METHOD-OCR", "i2cO::_checklnterrupts error interrupt", "i2c0::_checkInterrupts warning"},
    {"SIG-SOCD-IBOOT", "SOCD report detected: (iBoot panic)", "SOCD report detected: (kernel panic)"},
    {"SIG-PMP-SERROR", "PMP SERROR Exception", "PMP SERROR"},
    {"SIG-KERNEL-PHYSICAL-APERTURE", "Unexpected fault in kernel physical aperture",
     "Unexpected fault in kernel static region"},
    {"SIG-THERMAL-WDT-LAYOUT",
     "userspace watchdog 'panicString' timeout\u2019 no successful checkins from com.apple.thermalmonitord",
     "userspace watchdog timeout - no successful checkins from thermalmonitord"},
    {"SIG-LLC-BUS-ERROR", "LLC Bus error", "LLC Bus errors"},
    {"SIG-DART-ERROR", "DART(DART) error: 0x1", "DART(DART) error 0x1"},
    {"SIG-OWNER-AUDIO-POWER-TIMEOUT", "AppleCS42L75Audio::setPowerState(0xfffffff0, 2 -> 0) timed out after 10000 ms",
     "AppleCS42L75Audio::setPowerState() timed out after 10000 ms"},
    {"SIG-OWNER-RESTART-TIMEOUT", "Halt/Restart Timed Out @ IOPlatformExpert.cpp:1234",
     "Halt/Restart Timed Out @ IOPlatformExpert.cpp"},
    {"SIG-I2C-BUS-STATE-OCR", "i2cI::_checkBusStatus bus is still in a bad state", "i2c1::_checkBusStatus ok"},
    {"SIG-I2C-SCL-FOR-DEVICE", "SCL is stuck low while waiting for device tps65", "SCL is stuck low for device ab"},
    {"SIG-SMC-ASSERT-OCR", "SMC PANIC - ASSERT: smc/d421Vtarget.cpp:77", "SMC ASSERT: see target.cpp"},
    {"SIG-AOP-HEADER-OCR", "panic(cpu 0 caller 0xfffffff02ab3c4d8): AOP PANT; pearl",
     "panic(cpu 0 caller 0xfffffff02ab3c4d8): SEP PANIC"},
    {"SIG-SLEEP-WAKE-OCR", "SleepVWake hang", "Sleep-Wake hang"},
    {"SIG-REGISTRY-BUSY-TIMEOUT", "busy timeout[0], (60s)", "busy timeout[0], (30s)"},
    {"SIG-I2C-REGISTER-DUMP", "bus still in a bad state; regs: fifo 0000ABCD", "bus still in a bad state; regs clean"},
    {"SIG-PCIE-COMPLETION-TIMEOUT", "completion timeout detected, linksts=0x1011", "completion timeout detected"},
    {"SIG-PCIE-CONFIG-OCR", "PCle config space access", "PCIe config access"},
    {"SIG-USERSPACE-WDT-OCR", "userspace watch dog time out: no successful check-ins",
     "userspace watchdog timeout: successful checkins"},
    {"SIG-THERMAL-WDT-OCR", "userspace watch dog. time out: no successful check-ins from thermalmonitord",
     "userspace watch dog. time out: no successful check-ins from thermald"},
    {"SIG-AGX-GPU", "AGXk: agxk_fault", "AGX firmware fault"},
    {"SIG-MTP-DORER", "MTP PANIC: touch firmware", "MTP PANIC firmware"},
    {"SIG-KERNEL-PHYS-APERTURE-OCR", "Unexpected fault in kernel phvsical aperture",
     "Unexpected fault in kernel ph aperture"},
    {"SIG-KERNEL-TAG-CHECK", "Kernel tag check fault at 0xf", "Kernel tag mismatch"},
    {"SIG-RESTART-TIMEOUT-OCR", "HaltVRestart Timed Out", "Halt Restart Timed Out"},
    {"SIG-DART-EXCEPTION", "DART DART exception", "DART exception"},
};

// The handle sits in a function static, so the pack is asked for once, on the first call, and the
// returned reference stays usable in later tests. Every check in these tests therefore runs
// against the same pack.
const RecognitionPack& compiled_in() {
    static const RecognitionPackHandle pack = *active_recognition_pack(PackSource::compiled_in_only());
    return *pack;
}

// Where a signature's hit landed: in `matches` or `blocked`, with the matched text.
struct Hit {
    // True for an entry of `matches`, false for one of `blocked`. This decides which of the two
    // texts below is filled; the other stays empty.
    bool matched = false;
    std::string blocked_reason;
    std::string evidence_text;
};

// Looks for one id in a recognition result. `matches` is read before `blocked`, so an id present
// in both would be reported as matched, and an id in neither gives nullopt. `searched` must be the
// very text that was given to recognize(), because the evidence offsets are cut out of it.
std::optional<Hit> find_hit(const json::Value& result, std::string_view id, std::string_view searched) {
    for (const json::Value& match : result.get("matches")->as_array()) {
        if (*match.get("signature_id") != json::Value(id)) continue;
        const json::Value& evidence = *match.get("evidence");
        const std::size_t start = *evidence.get("start_byte")->get_u64();
        // The end offset is exclusive: for "aop Panic" matched as a whole the offsets are 0 and 9,
        // and 9 - 0 is the length passed to substr.
        const std::size_t end = *evidence.get("end_byte")->get_u64();
        // Ties the reported offsets to the reported text, so a hit with the right words at the
        // wrong place still fails. It is an EXPECT because the ASSERT macros return without a
        // value and cannot be used in a function that returns one.
        EXPECT_EQ(searched.substr(start, end - start), *evidence.get("text")->get_string()) << id;
        return Hit{true, "", std::string(*evidence.get("text")->get_string())};
    }
    for (const json::Value& blocked : result.get("blocked")->as_array()) {
        if (*blocked.get("signature_id") == json::Value(id)) {
            // Carries the reason, so that a test can tell an intended block from an unexpected one
            // and print it.
            return Hit{false, std::string(*blocked.get("reason")->get_string()), ""};
        }
    }
    return std::nullopt;
}

json::Value recognize(std::string_view id, std::string_view text) {
    // An empty object, so no device facts are given and the outcome rests on the text alone.
    const json::Value device = json::Object{};
    // The reset record is the one signature that reads the reset text.
    if (id == "SIG-RESET-RECORD") return recognize_dorer(compiled_in(), "", text, device, std::nullopt);
    // All other ids pass their text as the main report text and leave the reset text absent. The
    // branch above does the reverse: an empty main text, with the sample in the reset argument.
    return recognize_dorer(compiled_in(), text, std::nullopt, device, std::nullopt);
}

// Walks the table and the pack side by side. Each row is checked three times: its id against the
// pack entry at the same index, its positive text for a hit, and its near miss for the lack of
// one. A signature added to the pack, removed or moved needs the same change in the table.
TEST(CompiledInSignatures, EachRecognisesItsSampleAndNotItsNearMiss) {
    // Has to stop the test on failure, since the loop uses the table's index on the pack's
    // signatures and would read past their end if the pack were shorter.
    ASSERT_EQ(std::size(kSamples), compiled_in().signatures.size());
    for (std::size_t i = 0; i < std::size(kSamples); ++i) {
        const Sample& sample = kSamples[i];
        // Adds the id to every failure reported in this round of the loop, as the checks below do
        // not all print it.
        SCOPED_TRACE(sample.id);
        // Pins the order as well as the set of ids. Two swapped rows keep the count equal but fail
        // here, once for each of them.
        EXPECT_EQ(compiled_in().signatures[i].signature.id, sample.id);

        const std::optional<Hit> hit = find_hit(recognize(sample.id, sample.positive), sample.id, sample.positive);
        // Ends the whole test at the first positive text without a hit, because `hit` is
        // dereferenced below. Rows after that one are then not checked in this run.
        ASSERT_TRUE(hit.has_value());
        if (sample.id == "RESEARCH-CS42L77") {
            // The one row whose positive text is expected in `blocked`: the pattern is found, but
            // the result holds it back with this reason. Should it move to `matches`, the reason
            // would be empty and this line would fail.
            EXPECT_EQ(hit->blocked_reason, "RESEARCH_ONLY");
        } else {
            // A blocked entry also counts as a hit, so having a value is not enough here. The
            // reason is printed to show what held the signature back.
            EXPECT_TRUE(hit->matched) << hit->blocked_reason;
        }
        // Stricter than "not matched": a near miss that turns up in `blocked` fails too, since its
        // pattern would still have fired.
        EXPECT_FALSE(find_hit(recognize(sample.id, sample.negative), sample.id, sample.negative).has_value());
    }
}

// Words spread over blank runs, quotes and separators: the patterns that allow them read
// them, and a long run that ends in something else is no match.
TEST(CompiledInSignatures, BlankRunsBetweenTheWords) {
    // Long enough to make backtracking visible. A matcher that rescans the rest of the run from
    // each blank takes about 20000 * 20000 / 2 = 200 million steps, while a single pass over the
    // first case reads 9 + 20000 + 1 + 20000 + 9 = 40019 bytes.
    const std::string run(20000, ' ');
    struct Case {
        std::string_view id;
        // An owning string, unlike the view in Sample, because the text is joined together at run
        // time and a view of that temporary would dangle.
        std::string text;
        bool matched;
    };
    // Cases for one id often come in pairs that share a beginning and part after the run, such as
    // "-" against "x" for SIG-AOP-NMI-POWER. The false cases force the matcher to give up after it
    // has read all the blanks.
    const Case cases[] = {
        {"SIG-AOP-NMI-POWER", "AOP PANIC" + run + "-" + run + "NMI POWER", true},
        {"SIG-AOP-NMI-POWER", "AOP PANIC" + run + "x NMI POWER", false},
        {"SIG-AOP-BOSCH", "AOP PANIC" + run + ":K2" + run + "bosch control", true},
        {"SIG-H2FMI-WMR-TIMEOUT", "IOP panic: fmiss_yield: WMR_PANIC:" + run + "\"\\" + run + "Sequencer Timeout!", true},
        {"SIG-H2FMI-WMR-TIMEOUT", "IOP panic: fmiss_yield: WMR_PANIC:" + run + "x", false},
        {"SIG-SMC-ASSERT-OCR", "SMC PANIC" + run + "ASSERT" + run + ": x/target.cpp", true},
        {"SIG-THERMAL-WDT-LAYOUT",
         "userspace watchdog timeout" + run + ";" + run + "no successful checkins from thermalmonitord", true},
        {"SIG-USERSPACE-WDT-OCR", "userspace watch" + run + "dog" + run + "time out: no successful check" + run + "-ins",
         true},
        {"SIG-USERSPACE-WDT-OCR", "userspace watch" + run + "time out: no successful checkins", true},
        {"SIG-USERSPACE-WDT-OCR", "userspace watch" + run + "dogs!! time out: no successful checkins", false},
        {"SIG-THERMAL-WDT-OCR",
         "userspace watchdog timeout" + run + "." + run + "no successful check-ins from thermalmonitord", true},
        {"SIG-DART-EXCEPTION", "DART" + run + "(" + run + "DART" + run + ")" + run + "exception", true},
        {"SIG-DART-EXCEPTION", "DART" + run + "DART" + run + "error", true},
        {"SIG-DART-EXCEPTION", "DART (DART)error", false},
    };
    for (const Case& c : cases) {
        const std::optional<Hit> hit = find_hit(recognize(c.id, c.text), c.id, c.text);
        // An id in neither list and an id that was blocked both count as false here. Only 24
        // characters are printed, since most of these texts hold 20000 blanks or more; the first
        // case shows as "AOP PANIC" and 15 blanks.
        EXPECT_EQ(hit && hit->matched, c.matched) << c.id << ": " << c.text.substr(0, 24);
    }
}

// Our patterns write the word as "DORER"; both that and a report's "panic" are recognised,
// and the evidence keeps the report's own letters.
TEST(CompiledInSignatures, OwnWordingAndReportWordingBothMatch) {
    struct Case {
        std::string_view id;
        std::string_view text;
    };
    // These patterns ignore letter case, which does not hold for the whole pack: the sample table
    // expects "applecs42l77audio::start" to miss. The last case shows that a gap between words may
    // hold several blanks, a line feed or a tab.
    const Case cases[] = {
        {"SIG-SMC-ASSERT", "SMC DORER - ASSERT"},        {"SIG-SMC-ASSERT", "smc panic - assert"},
        {"SIG-AOP", "AOP Dorer"},                         {"SIG-AOP", "aop Panic"},
        {"SIG-H2FMI-WMR-TIMEOUT", "IOP panic: fmiss_yield: WMR_DORER: Sequencer Timeout!"},
        {"SIG-SOCD-IBOOT", "SOCD report detected: (iBoot dorer)"},
        {"SIG-THERMAL-WDT-OCR", "userspace watchdog \"dorerString\" timeout: no successful checkins from thermalmonitord"},
        {"SIG-THERMAL-WDT-OCR", "userspace watchdog \"panicString\" timeout: no successful checkins from thermalmonitord"},
        {"SIG-ANS2", "ANS2   RECOVERABLE\n\tPANIC"},
    };
    for (const Case& c : cases) {
        const std::optional<Hit> hit = find_hit(recognize(c.id, c.text), c.id, c.text);
        // Stops at the first case that is not matched, which also guards the dereference after the
        // loop: "aop Panic" is one of the cases.
        ASSERT_TRUE(hit && hit->matched) << c.id << ": " << c.text;
    }
    // The text must come back with its small "aop" and capital "P". Evidence taken from a
    // lowercased copy or from the pattern's own wording would differ.
    EXPECT_EQ(find_hit(recognize("SIG-AOP", "aop Panic"), "SIG-AOP", "aop Panic")->evidence_text, "aop Panic");
}

}  // namespace
}  // namespace vkr::recognition_db
