// The datasets the page writes itself: every value the system's own tables give, their
// counts and distributions, and the case claims against the community summaries.
import { describe, expect, it } from 'vitest';
import catalogFile from '../../../prototype-core/data/community-catalog.json';
import { CASE_CLAIMS } from './caseClaims';
import { componentCodebook } from './codebook';
import { COMMUNITY_CATALOG, quickRecipes } from './community';
import { communityCodebookConfidence, reportedCaseNotes } from './localMatching';
import { boardCodeToModel } from './models';
import { PARTNER_RULES, PRESSURE_ON_DOCK_MODELS, type PartnerDorerRule } from './partnerRules';
import { TECHNICIAN_HINTS, type TechnicianHint } from './technicianHints';


// The loaded datasets, as the matchers read them.
const COMPONENT_CODEBOOK = componentCodebook();
const QUICK_RECIPES = quickRecipes();
const COMMUNITY_CODEBOOK_CONFIDENCE = communityCodebookConfidence();
const REPORTED_CASE_NOTES = reportedCaseNotes();

function countBy<T>(items: readonly T[], key: (item: T) => unknown): Record<string, number> {
  const counts: Record<string, number> = {};
  for (const item of items) {
    const k = String(key(item));
    counts[k] = (counts[k] ?? 0) + 1;
  }
  return counts;
}

const HINT_ROWS = [
  "TECH-H002-B-L65 | SMC_TARGET | d93 | EXACT:iPhone17,1 | grade=A",
  "TECH-H002-B-L66 | SMC_TARGET | d37 | EXACT:iPhone15,4 | grade=A",
  "TECH-H002-B-L67 | SMC_S_VALUE | 1572864 | LIST:iPhone17,3,iPhone17,4 | grade=B",
  "TECH-H002-B-L69 | SMC_S_VALUE | 3670016 | LIST:iPhone17,3,iPhone17,4 | grade=B",
  "TECH-H002-B-L70 | SMC_S_VALUE | 3145728 | LIST:iPhone16,1,iPhone16,2,iPhone17,1,iPhone17,2 | grade=A/B",
  "TECH-H002-B-L71 | SMC_S_VALUE | 169 | LIST:iPhone17,1,iPhone17,3,iPhone17,4 | grade=B",
  "TECH-H002-B-L72 | SMC_S_VALUE | 65,161 | LIST:iPhone15,2,iPhone15,3,iPhone15,4,iPhone15,5,iPhone16,1,iPhone16,2 | grade=B",
  "TECH-H002-B-L73 | SMC_S_VALUE | 786432 | LIST:iPhone15,2,iPhone15,3 | grade=B",
  "TECH-H002-B-L74 | SMC_S_VALUE | 1835008 | LIST:iPhone15,2,iPhone15,3 | grade=B",
  "TECH-H002-B-L75 | SMC_S_VALUE | 7340032 | LIST:iPhone16,1,iPhone16,2 | grade=B",
  "TECH-H002-B-L83 | AOP_LITERAL | K2-bosch control | GROUP",
  "TECH-H002-B-L84 | AOP_LITERAL | systick watchdog",
  "TECH-H002-B-L85 | AOP_LITERAL | systick watchdog2 not pet",
  "TECH-H002-B-L86 | AOP_LITERAL | AMCC ERROR",
  "TECH-H002-B-L87 | AOP_LITERAL | PressureController.cpp:280",
  "TECH-H002-B-L88 | AOP_LITERAL | pressure queue blocked",
  "TECH-H002-B-L89 | AOP_LITERAL | prox(6)",
  "TECH-H002-B-L90 | AOP_LITERAL | moly | generation",
  "TECH-H002-B-L91 | AOP_LITERAL | pearl(5)",
  "TECH-H002-B-L92 | AOP_LITERAL | SCMto:0",
  "TECH-H002-B-L94 | AOP_LITERAL | link CMD timeout",
  "TECH-H002-B-L95 | AOP_LITERAL | PREFETCH ABORT",
  "TECH-H002-B-L96 | AOP_LITERAL | NMI POWER",
  "TECH-H002-B-L102 | LITERAL | set_run_mode",
  "TECH-H002-B-L103 | LITERAL | apt firmware",
  "TECH-H002-B-L104 | LITERAL | iomfb",
  "TECH-H002-B-L105 | LITERAL | DCP DATA ABORT",
  "TECH-H002-B-L106 | LITERAL | DCP NMI",
  "TECH-H002-B-L107 | LITERAL | DCP PREFETCH | GROUP",
  "TECH-H002-B-L108 | LITERAL | display-pmu",
  "TECH-H002-B-L109 | LITERAL | kind!=NEW",
  "TECH-H002-B-L175 | LITERAL | kind!=NEW",
  "TECH-H002-B-L110 | LITERAL | IOMFB",
  "TECH-H002-B-L116 | LITERAL | sarsVsars | grade=C",
  "TECH-H002-B-L118 | LITERAL | SEP memory",
  "TECH-H002-B-L119 | LITERAL | SEP ROM | generation",
  "TECH-H002-B-L120 | LITERAL | SEP ROM boot",
  "TECH-H002-B-L126 | LITERAL | baseband-pcie",
  "TECH-H002-B-L127 | LITERAL | consequence failed",
  "TECH-H002-B-L128 | LITERAL | baseband | GROUP",
  "TECH-H002-B-L129 | LITERAL | AppleBCMWLAN",
  "TECH-H002-B-L130 | LITERAL | :wlan]",
  "TECH-H002-B-L131 | LITERAL | aop-spmi1",
  "TECH-H002-B-L132 | LITERAL | did not finish within 5000ms",
  "TECH-H002-B-L133 | LITERAL | did not finish within 95000ms",
  "TECH-H002-B-L134 | LITERAL | data-isp",
  "TECH-H002-B-L141 | WATCHDOG | timeout=310 | GROUP",
  "TECH-H002-B-L142 | WATCHDOG | service=backboardd | GROUP",
  "TECH-H002-B-L144 | WATCHDOG | service=wifid,timeout=180",
  "TECH-H002-B-L145 | WATCHDOG | sensor=mic1",
  "TECH-H002-B-L146 | LITERAL | AP watchdog expired",
  "TECH-H002-B-L147 | LITERAL | 12 waiters stuck",
  "TECH-H002-B-L148 | LITERAL | :2 waiters stuck",
  "TECH-H002-B-L155 | LITERAL | hot hot hot | GROUP | generation",
  "TECH-H002-B-L156 | LITERAL | hot hot hot | GROUP",
  "TECH-H002-B-L157 | LITERAL | CP_com_NORM",
  "TECH-H002-B-L158 | LITERAL | l-side data parity",
  "TECH-H002-B-L159 | LITERAL | ICTAG",
  "TECH-H002-B-L160 | MISSING_SENSOR | TQ0Q",
  "TECH-H002-B-L161 | MISSING_SENSOR | TG0V,TTSA",
  "TECH-H002-B-L162 | MISSING_SENSOR | TG0B",
  "TECH-H002-B-L163 | MISSING_SENSOR | TP1A,TP2A,TP2C,TP3R,TP4H,TT1P,TT2P",
  "TECH-H002-B-L164 | LITERAL | mic-temp-sens2 | generation",
  "TECH-H002-B-L165 | MISSING_SENSOR | Prs0",
  "TECH-H002-B-L166 | LITERAL | tristar2",
  "TECH-H002-B-L167 | LITERAL | ApplePPM",
  "TECH-H002-B-L168 | LITERAL | busy timeout | GROUP",
  "TECH-H002-B-L169 | LITERAL | Restart Timed out",
  "TECH-H002-B-L170 | LITERAL | wake hang",
  "TECH-H002-B-L171 | LITERAL | AGXG10P",
  "TECH-H002-B-L172 | LITERAL | AGXAccelerator",
  "TECH-H002-B-L173 | LITERAL | GFX | LIST:iPhone10,1,iPhone10,2,iPhone10,4,iPhone10,5 | generation",
  "TECH-H002-B-L174 | LITERAL | lm3539",
  "TECH-H002-B-L176 | LITERAL | Initproc exited",
  "TECH-H002-B-L177 | LITERAL | Undefined kernel instruction | GROUP",
  "TECH-H002-B-L179 | LITERAL | queue element linkage",
  "TECH-H002-B-L180 | LITERAL | ANS2",
  "TECH-H002-B-L183 | LITERAL | instruction fetch abort",
  "TECH-H002-B-L185 | LITERAL | apt firmware",
  "TECH-H002-B-L186 | LITERAL | assertion failed | GROUP",
  "TECH-H002-B-L187 | LITERAL | iop_ringbuffer",
  "TECH-H002-B-L188 | LITERAL | Unexpected abort | GROUP",
  "TECH-H002-B-L189 | MISSING_SENSOR | mic1,mic2 | GROUP",
  "TF-20261201-I2C-ad5860-XSMax | LITERAL | for device ad5860 | EXACT:iPhone11,6",
  "TF-20261201-mic2-iPhone11 | MISSING_SENSOR | mic2 | EXACT:iPhone12,1",
  "TF-20261201-TB0V-iPhone14 | LITERAL | TB0V | EXACT:iPhone14,7",
  "TF-20261201-AOP-SCM-front | AOP_LITERAL | SCMController | EXACT:iPhone14,5,iPhone12,1",
  "TF-20261201-AOP-pearl-front | AOP_LITERAL | pearl | EXACT:iPhone14,8",
];

const RULE_ROWS = [
  "PR-5788FB53C5C5 | SMC_S_VALUE | 2048 | iPhone14,5 | A1",
  "PR-2B2D6483C6A6 | SMC_S_VALUE | 4096 | iPhone14,5,iPhone14,3 | B1 group ref KEEP",
  "PR-7F81BDD834AC | SMC_S_VALUE | 6144 | iPhone14,5,iPhone14,3 | B1 group ref KEEP",
  "PR-EA815202337F | SMC_S_VALUE | 1024 | iPhone14,4 | B1",
  "PR-F15F7E49B816 | SMC_S_VALUE | 16384 | iPhone14,5 | C2 group conflict GROUP_ONLY",
  "PR-6C7E6A6FF444 | SMC_S_VALUE | 262144 | iPhone14,5 | C2 group conflict GROUP_ONLY",
  "PR-6D7AA15A05F1 | SMC_S_VALUE | 1048576 | iPhone14,7,iPhone14,8 | A1",
  "PR-4A078CC843E7 | SMC_S_VALUE | 2097152 | iPhone14,7 | A1 group ref conflict KEEP",
  "PR-8629123EFFAE | SMC_S_VALUE | 4194304 | iPhone14,7,iPhone14,8 | A1 group ref conflict CONDITIONAL",
  "PR-633C0FECBA8C | SMC_S_VALUE | 3145728 | iPhone14,8 | A1 group conflict GROUP_ONLY",
  "PR-B3FF17A1473A | SMC_S_VALUE | 6291456 | iPhone14,8 | A1 group conflict GROUP_ONLY",
  "PR-1C307BBF0839 | SMC_S_VALUE | 7340032 | iPhone14,8 | A1 group conflict GROUP_ONLY",
  "PR-2D4B7D39635B | SMC_S_VALUE | 5242880 | iPhone14,7,iPhone14,8 | C2 group conflict",
  "PR-C7C1C804ACBF | SMC_S_VALUE | 131072 | iPhone14,7,iPhone14,8 | B1 group ref insp",
  "PR-5E725D640E69 | SMC_S_VALUE | 65 | iPhone15,2,iPhone15,3 | B1",
  "PR-9084AC0D5308 | SMC_S_VALUE | 524288 | iPhone15,2,iPhone15,3 | A1",
  "PR-D20D88A52795 | SMC_S_VALUE | 262144 | iPhone15,2,iPhone15,3 | A1",
  "PR-4907DFF55309 | SMC_S_VALUE | 786432 | iPhone15,2,iPhone15,3 | A1 group conflict HOLD",
  "PR-135FFA8E3F7E | SMC_S_VALUE | 1048576 | iPhone15,2,iPhone15,3 | C1 group ref conflict CONDITIONAL",
  "PR-AB3ED9734421 | SMC_S_VALUE | 1835008 | iPhone15,2,iPhone15,3 | C2 group conflict GROUP_ONLY",
  "PR-6CDE8FB5E285 | SMC_S_VALUE | 131072 | iPhone15,2,iPhone15,3 | B1 insp",
  "PR-C1C5543E06B1 | SMC_S_VALUE | 524288 | iPhone15,4,iPhone15,5 | B1",
  "PR-DA82AC829F94 | SMC_S_VALUE | 1048576 | iPhone15,4,iPhone15,5 | B1 group ref conflict KEEP",
  "PR-DD4F8B69C6F3 | SMC_S_VALUE | 2097152 | iPhone15,4,iPhone15,5 | B1 group ref conflict KEEP",
  "PR-887435657500 | SMC_S_VALUE | 2621440 | iPhone15,4,iPhone15,5 | B1 group ref",
  "PR-2FDD9D243E3A | SMC_S_VALUE | 3670016 | iPhone15,4,iPhone15,5 | B1 group ref",
  "PR-C46B6A83090C | SMC_S_VALUE | 1048576 | iPhone16,1,iPhone16,2 | C2 group conflict HOLD",
  "PR-C7B1EEF5F1AD | SMC_S_VALUE | 3145728 | iPhone16,1,iPhone16,2 | C2 group conflict HOLD",
  "PR-9D6EF5FD69E8 | SMC_S_VALUE | 2097152 | iPhone16,1,iPhone16,2 | A1",
  "PR-7BE7BD524518 | SMC_S_VALUE | 4194304 | iPhone16,1,iPhone16,2 | A1",
  "PR-C661A6DD573A | SMC_S_VALUE | 5242880 | iPhone16,1,iPhone16,2 | C2 group conflict HOLD",
  "PR-9D1A36411720 | SMC_S_VALUE | 6291456 | iPhone16,1,iPhone16,2 | C2 group conflict HOLD",
  "PR-0EE2AA6B4088 | SMC_S_VALUE | 7340032 | iPhone16,1,iPhone16,2 | C2 group conflict HOLD",
  "PR-5DE6068CCD02 | SMC_S_VALUE | 161 | iPhone15,4,iPhone15,5,iPhone16,1,iPhone16,2 | B1",
  "PR-C6493A60ACE7 | SMC_S_VALUE | 3145728 | iPhone17,1,iPhone17,2 | A1",
  "PR-348716E1B5D0 | SMC_S_VALUE | 2097152 | iPhone17,1,iPhone17,2 | C2 group conflict HOLD",
  "PR-BC83B3C9E1F3 | SMC_S_VALUE | 2097152 | iPhone17,3,iPhone17,4 | B1 group ref conflict CONDITIONAL",
  "PR-DDD7E1A643B5 | SMC_S_VALUE | 1572864 | iPhone17,3,iPhone17,4 | B1 group ref",
  "PR-0BFFA431CEB8 | SMC_S_VALUE | 169 | iPhone17,3,iPhone17,1 | B1",
  "PR-439FEED0A032 | SMC_S_VALUE | 8388608 | iPhone18,1,iPhone18,2 | B1 group ref",
  "PR-85A121C7800A | SMC_S_VALUE | 6291456 | iPhone18,1,iPhone18,2 | B1 group ref conflict CONDITIONAL",
  "PR-8A0E8A1D6D61 | SMC_S_VALUE | 33554432 | iPhone18,4 | B1 group ref",
  "PR-C682E6B3EEA9 | SMC_S_VALUE | 58720256 | iPhone18,4 | B1 group ref",
  "KC-THERM-Prs0#Prs0 | MISSING_SENSOR | Prs0 | iPhone9,1,iPhone9,2,iPhone9,3,iPhone9,4,iPhone10,1,iPhone10,2,iPhone10,3,iPhone10,4,iPhone10,5,iPhone10,6,iPhone11,2,iPhone11,4,iPhone11,6,iPhone11,8,iPhone12,1,iPhone12,3,iPhone12,5,iPhone12,8,iPhone13,1,iPhone13,2,iPhone13,3,iPhone13,4 | A1 group ref conflict CONDITIONAL",
  "KC-THERM-Mic1#mic1 | MISSING_SENSOR | mic1 | iPhone9,1,iPhone9,2,iPhone9,3,iPhone9,4,iPhone10,1,iPhone10,2,iPhone10,3,iPhone10,4,iPhone10,5,iPhone10,6,iPhone11,2,iPhone11,4,iPhone11,6,iPhone11,8,iPhone12,1,iPhone12,3,iPhone12,5,iPhone12,8,iPhone13,1,iPhone13,2,iPhone13,3,iPhone13,4 | B1",
  "KC-THERM-mic2#mic2 | MISSING_SENSOR | mic2 | iPhone12,1 | A1 group ref conflict KEEP",
  "KC-THERM-TG0B#TG0B | MISSING_SENSOR | TG0B | iPhone12,3,iPhone12,5,iPhone13,1,iPhone13,2,iPhone13,3,iPhone13,4 | B1 group ref conflict CONDITIONAL",
  "KC-THERM-TG0V#TG0V | MISSING_SENSOR | TG0V | iPhone12,3,iPhone12,5,iPhone13,1,iPhone13,2,iPhone13,3,iPhone13,4 | B1 group ref conflict KEEP",
  "KC-THERM-Eiger#Eiger | MISSING_SENSOR | Eiger | iPhone13,1,iPhone13,2,iPhone13,3,iPhone13,4 | B1 group ref",
  "KC-WDOG-noCheckin | WATCHDOG_NO_SENSOR | SpringBoard,logd,wifid,backboardd | general | B1 group",
  "KC-AOP-NMI-POWER | LITERAL | NMI POWER family=AOP | general | B1 group ref",
  "KC-AOP-K2-Bosch | LITERAL | K2-Bosch control channel write | general | B1 group conflict GROUP_ONLY",
  "KC-ANS2 | LITERAL | ANS2 Recoverable Dorer | general | B1 group ref insp",
  "KC-KERNEL-undefinedInstr | LITERAL | Undefined kernel instruction | general | C2 group",
  "KC-AppleSocHot | LITERAL | AppleSocHot | general | B1 group",
  "KC-SEP-ROM | LITERAL | SEP ROM Boot Dorer | general | B1 group",
  "KC-I2C-generic | I2C |  | iPhone10,3,iPhone10,6 | C2 group",
  "KC-BOARD-usb-path#20971520 | SMC_S_VALUE | 20971520 | iPhone15,2 | C2 group insp conflict HOLD",
  "KC-BOARD-usb-path#16777216 | SMC_S_VALUE | 16777216 | iPhone16,1 | C2 group insp conflict HOLD",
  "KC-BOARD-usb-path#25165824 | SMC_S_VALUE | 25165824 | iPhone15,2 | C2 group insp conflict HOLD",
  "KC-I2C-i2c3-roswell-11Pro | I2C | device=roswell | iPhone12,5,iPhone12,1 | C2 group conflict GROUP_ONLY",
  "KC-I2C-i2c0-XSMax | I2C | device=ad5860,bus=0,needs=SCL | iPhone11,6,iPhone11,4 | B1 group ref",
  "KC-I2C-display-eeprom | I2C | device=display-eeprom | iPhone13,4,iPhone14,2 | B1 group ref conflict CONDITIONAL",
  "B2-SMC-14P-0x180000 | SMC_S_VALUE | 1572864 | iPhone15,2,iPhone15,3 | B1 group ref",
  "B2-SMC-14P-0x140000 | SMC_S_VALUE | 1310720 | iPhone15,2,iPhone15,3 | C2 ref conflict",
  "B2-SMC-14P-0x120000 | SMC_S_VALUE | 1179648 | iPhone15,2 | C2 ref conflict",
  "B2-SMC-14P-0xa0000 | SMC_S_VALUE | 655360 | iPhone15,2,iPhone15,3 | B1 group ref",
  "B2-SMC-14-0x600000 | SMC_S_VALUE | 6291456 | iPhone14,7 | B1",
  "B2-SMC-15-0x100000-front-sensor | SMC_S_VALUE | 1048576 | iPhone15,4 | B1 group ref conflict KEEP",
  "B2-I2C-ad5860 | I2C | device=ad5860 | iPhone11,2,iPhone11,6 | B1 group ref conflict CONDITIONAL",
  "B2-I2C-display-eeprom | I2C | device=display-eeprom | iPhone12,5,iPhone13,4,iPhone14,2 | B1",
  "B2-I2C-audio-speaker-top | I2C | device=audio-speaker-top | iPhone10,4 | C2 ref",
  "B2-AOP-task-prox | LITERAL_ANY | prox( family=AOP | iPhone11,8,iPhone13,4 | B1",
  "B2-AOP-pulse-pearl | LITERAL_ANY | !pulse pearl,pearl(,pearl@ family=AOP | iPhone14,8,iPhone15,2,iPhone15,3,iPhone11,6 | C2 ref conflict",
  "B2-AOP-no-pulse-on#power2 | LITERAL_ALL | No pulse on,power(2) | iPhone14,3 | C2 ref",
  "B2-AOP-no-pulse-on#main5 | LITERAL_ALL | No pulse on,main(5) | iPhone14,3 | C2 ref",
  "B2-AOP-ubsan-add-ovf | LITERAL_ANY | UBSAN family=AOP | iPhone17,1,iPhone17,2,iPhone18,2 | C2 group ref",
  "B2-AOP-systick-watchdog | LITERAL_ANY | Systick Watchdog | iPhone9,2 | C2 ref conflict",
  "B2-AOP-K2Bosch-directions | LITERAL_ANY | Bosch control channel write | iPhone13,4,iPhone14,5 | B1 group conflict GROUP_ONLY",
  "B2-DCP-link-training | LITERAL_ANY | Link training failed,Link training failure | iPhone15,3,iPhone15,2,iPhone16,2 | C2 ref",
  "B2-DCP-TE-missing | LITERAL_ANY | TE missing | iPhone13,2 | C2 ref",
  "B2-WDOG-SpringBoard-180 | WATCHDOG_NO_SENSOR | SpringBoard | iPhone13,2,iPhone13,3,iPhone15,3,iPhone18,2 | C2 group ref conflict",
  "B2-PCIE-DART-IO | LITERAL_ANY | :wlan],bcmwlan | iPhone11,6,iPhone17,2,iPhone13,4 | C2 ref",
  "MAI-SE2020-TG0B | MISSING_SENSOR | TG0B | iPhone12,8 | B1 group ref",
  "MAI-SE2020-TG0V | MISSING_SENSOR | TG0V | iPhone12,8 | B1 group ref",
  "MAI-11-Prs0-volume-flex | MISSING_SENSOR | Prs0 | iPhone12,1 | C2 ref conflict",
  "MAI-11PM-mic2 | MISSING_SENSOR | mic2 | iPhone12,5 | C2 group ref",
  "MAI-AOP-SCMController | LITERAL_ANY | SCMController.cpp family=AOP | general | C2 group ref",
  "MAI-DCP-HPD0-15PM | LITERAL_ALL | No device added after powering on rails,HPD=0 | iPhone16,2 | C2 ref",
  "MAI-GRP-busy-timeout | LITERAL_ANY | busy timeout | general | C2 group ref",
  "MAI-GRP-data-abort | LITERAL_ANY | Kernel data abort | general | C2 group ref",
  "MAI-GRP-phys-aperture | LITERAL_ANY | kernel physical aperture signatures=SIG-KERNEL-PHYSICAL-APERTURE,SIG-KERNEL-PHYS-APERTURE-OCR | general | C2 group ref",
  "MAI-GRP-audio-dma | LITERAL_ANY | AppleARMDMAAudioDevice,allocateBuffers | general | C2 group ref",
  "MAI-GRP-H17P | LITERAL_ANY | AppleH17PPlatformErrorHandler | general | C2 group ref",
  "MAI-GRP-AOP-unknown-type | LITERAL_ANY | AOP crash of unknown type | general | C2 group ref",
  "MAI-GRP-SEP-elfour | LITERAL_ANY | elfour panic | general | C2 group ref",
  "MAI-GRP-SMC-charger | LITERAL_ANY | charger.cpp family=SMC | general | C2 group ref",
  "MAI-GRP-SMC-ppmtask | LITERAL_ANY | ppmtask family=SMC | general | C2 group ref",
  "PR-24B74D4289D3 | SMC_S_VALUE | 2097152 | iPhone14,8 | C1 group conflict",
];

function hintSignature(r: TechnicianHint): string {
  const m = r.match as Record<string, unknown>;
  const key: Record<string, () => string> = {
    LITERAL: () => String(m.literal),
    AOP_LITERAL: () => String(m.literal),
    SMC_S_VALUE: () => (m.values as number[]).join(','),
    MISSING_SENSOR: () => (m.sensors as string[]).join(','),
    WATCHDOG: () => ['service', 'timeout', 'sensor'].filter((k) => k in m).map((k) => `${k}=${m[k]}`).join(','),
    SMC_TARGET: () => String(m.board),
  };
  const parts = [r.id, r.match.kind, key[r.match.kind]()];
  if (r.model_scope.kind !== 'UNSPECIFIED') parts.push(`${r.model_scope.kind}:${r.model_scope.identifiers.join(',')}`);
  if (r.specificity === 'GROUP') parts.push('GROUP');
  if (r.grade) parts.push(`grade=${r.grade}`);
  if (Object.keys(r.component_generation).length > 0) parts.push('generation');
  return parts.join(' | ');
}

function ruleSignature(r: PartnerDorerRule): string {
  const m = r.match as Record<string, any>;
  let key: string;
  if (m.kind === 'SMC_S_VALUE') key = String(m.value);
  else if (m.kind === 'MISSING_SENSOR') key = m.sensor;
  else if (m.kind === 'WATCHDOG_NO_SENSOR') key = m.services.join(',');
  else if (m.kind === 'I2C') key = ['device', 'bus', 'needs'].filter((k) => k in m).map((k) => `${k}=${m[k]}`).join(',');
  else if (m.kind === 'LITERAL') key = m.literal + (m.family_literal ? ` family=${m.family_literal}` : '');
  else key = m.literals.join(',') + (m.family_literal ? ` family=${m.family_literal}` : '') + (m.signatures ? ` signatures=${m.signatures.join(',')}` : '');
  const flags = [`${r.grade}${r.evidence_rank}`];
  for (const [flag, on] of [['group', r.group_level], ['ref', r.reference_only], ['insp', r.inspection_only], ['conflict', r.conflict]] as const) if (on) flags.push(flag);
  if (r.dri_conflict_decision) flags.push(r.dri_conflict_decision);
  return [r.id, m.kind, key, r.models === null ? 'general' : r.models.join(','), flags.join(' ')].join(' | ');
}

describe('case claims', () => {
  const claims = CASE_CLAIMS.records;
  const summaries = COMMUNITY_CATALOG.records.filter((r) => r.source_kind === 'R09_COMMUNITY_SUMMARY');

  it('are the community summaries, row for row', () => {
    expect(COMMUNITY_CATALOG.records).toBe(catalogFile.records);
    expect(claims).toHaveLength(84);
    expect(claims.map((c) => c.case_id)).toEqual(summaries.map((s) => s.id));
    for (const [i, claim] of claims.entries()) {
      expect([claim.model]).toEqual(summaries[i].models);
      expect(claim.targets).toEqual(summaries[i].targets);
      expect(claim.outcome_claim).toBe((summaries[i].original_record.repair as { outcome_claim: string }).outcome_claim);
      expect(claim.review_status).toBe('PENDING_REVIEW');
      expect(claim.record_kind).toBeUndefined();
    }
    expect(countBy(claims, (c) => c.outcome_claim)).toEqual({ UNKNOWN: 76, REPORTED_RESOLVED: 8 });
  });

  it('hold the families, masks and targets in the given numbers', () => {
    expect(countBy(claims, (c) => c.dorer_claim.dorer_family)).toEqual({
      SMC_BSC: 29, USERSPACE_WATCHDOG: 18, AOP: 9, I2C: 7, DCP: 7, KERNEL_MEMORY_FAULT: 2,
      SMC: 1, AUDIO: 1, SEP: 1, IOKIT_TIMEOUT: 1, PCIE_TIMEOUT: 1, MTP: 1, 'DCP/UNKNOWN': 1,
      DISPLAY_TIMEOUT: 1, KERNEL_MBUF: 1, MULTI_DORER: 1, PORT_ENABLE: 1, null: 1,
    });
    const masked = claims.filter((c) => c.dorer_claim.sensor_mask);
    expect(masked).toHaveLength(29);
    for (const claim of masked) {
      const mask = claim.dorer_claim.sensor_mask!;
      expect(mask.array_index).toBe(1);
      expect(BigInt(mask.hex)).toBe(BigInt(mask.integer));
    }
    const targeted = masked.filter((c) => c.dorer_claim.smc_target);
    expect(targeted).toHaveLength(28);
    expect(countBy(targeted, (c) => c.dorer_claim.smc_target)).toEqual({ d64: 7, d74: 6, d28: 4, d73: 2, d27: 2, d38: 2, d83: 1, d37: 1, d93: 1, d23: 1, d94: 1 });
    for (const claim of claims.filter((c) => c.dorer_claim.smc_target)) {
      expect(boardCodeToModel(claim.dorer_claim.smc_target!)?.identifier).toBe(claim.model);
    }
  });

  it('leave only two claims without fragments, one with logs and three with constraints', () => {
    const fragments = (c: (typeof claims)[number]) => [...c.dorer_claim.signature_fragments, ...c.dorer_logs.flatMap((l) => l.signature_fragments)];
    expect(claims.filter((c) => fragments(c).length === 0).map((c) => c.case_id)).toEqual(['VKR-CASE-061', 'VKR-CASE-076']);
    expect(claims.filter((c) => c.dorer_logs.length > 0).map((c) => [c.case_id, c.dorer_logs.length])).toEqual([['VKR-CASE-091', 3]]);
    expect(claims.filter((c) => c.match_constraints).map((c) => c.case_id)).toEqual(['VKR-CASE-003', 'VKR-CASE-098', 'VKR-CASE-101']);
  });

  it.each([
    ['VKR-CASE-001', 'iPhone18,4', 'AOP', ['SCMController.cpp:112', 'i2cscm0', 'global-errors 4277'], null, null],
    ['VKR-CASE-003', 'iPhone12,5', 'USERSPACE_WATCHDOG', ['SpringBoard', '180 seconds'], null, null],
    ['VKR-CASE-008', 'iPhone12,5', 'USERSPACE_WATCHDOG', ['thermalmonitord', 'TG0B', 'TG0V', 'Prs0'], null, null],
    ['VKR-CASE-012', 'iPhone16,2', 'SMC_BSC', ['SMC BSC failure'], null, { array_index: 1, hex: '0x400000', integer: 4194304 }],
    ['VKR-CASE-015', 'iPhone14,7', 'SMC_BSC', ['SMC BSC failure', 'TB0T', 'TB0V'], 'd27', { array_index: 1, hex: '0x40000000', integer: 1073741824 }],
    ['VKR-CASE-017', 'iPhone15,5', 'SMC', ['!pulse ppmtask', 'OUTBOX1 not ready'], null, null],
    ['VKR-CASE-041', 'iPhone12,3', 'AOP', ['!pulse pearl', 'i2cscm0', 'global errors 22'], null, null],
    ['VKR-CASE-071', 'iPhone11,2', 'I2C', ['i2c0::_checkBusStatus', 'SCL is stuck low', 'ad5860'], null, null],
    ['VKR-CASE-091', 'iPhone12,5', 'MULTI_DORER', [], null, null],
    ['VKR-CASE-098', 'iPhone14,8', 'SMC_BSC', ['SMC BSC failure', 'OUTBOX1 not ready'], 'd28', { array_index: 1, hex: '0x400000', integer: 4194304 }],
    ['VKR-CASE-099', 'iPhone11,2', 'I2C', ['i2c3::_checkBusStatus', 'Bus is still in a bad state', 'display-pmu'], null, null],
    ['VKR-CASE-101', 'iPhone13,2', 'PORT_ENABLE', ['port enable failed: 0xe00002d6', 'AppleMultiFunctionManager.cpp:1657'], null, null],
  ])('given row %s', (id, model, family, fragments, target, mask) => {
    const claim = claims.find((c) => c.case_id === id)!;
    expect(claim.model).toBe(model);
    expect(claim.dorer_claim).toEqual({ dorer_family: family, signature_fragments: fragments, smc_target: target, sensor_mask: mask });
  });

  it('given constraints and logs', () => {
    const byId = (id: string) => claims.find((c) => c.case_id === id)!;
    expect(byId('VKR-CASE-003').match_constraints).toEqual({ primary_watchdog_service: 'springboard' });
    expect(byId('VKR-CASE-098').match_constraints).toEqual({ optional_fragment_regex: '^OUTBOX[0-9]+ not ready$', retained_smc_corroboration: true });
    expect(byId('VKR-CASE-101').match_constraints).toEqual({ ocr_port_enable_token: true });
    expect(byId('VKR-CASE-091').dorer_logs).toEqual([
      { dorer_family: 'AOP', signature_fragments: ['DRAM wdog on>1000ms', 'BMP284::probe=0'] },
      { dorer_family: 'AUDIO', signature_fragments: ['AppleCS42L77AudioDSP::_enableCLP', 'CLP_EN reference count is out of sync'] },
      { dorer_family: 'PIODMA', signature_fragments: ['ensure_pack_room_gated: queue stalled', 'PIODMA.cpp:1198'] },
    ]);
  });
});

describe('technician hints', () => {
  const rows = TECHNICIAN_HINTS.records;

  it('keep every row, key and flag of the table in file order', () => {
    expect(rows.map(hintSignature)).toEqual(HINT_ROWS);
    expect(countBy(rows, (r) => r.match.kind)).toEqual({ LITERAL: 52, AOP_LITERAL: 15, SMC_S_VALUE: 8, MISSING_SENSOR: 7, WATCHDOG: 4, SMC_TARGET: 2 });
    expect(countBy(rows, (r) => r.model_scope.kind)).toEqual({ UNSPECIFIED: 72, LIST: 9, EXACT: 7 });
    expect(countBy(rows, (r) => r.specificity)).toEqual({ COMPONENT: 76, GROUP: 12 });
    expect(rows.filter((r) => r.grade === null)).toHaveLength(77);
    expect(rows.filter((r) => r.source_cell_raw === null)).toHaveLength(24);
    expect(rows.filter((r) => /^TECH-H002-B-L\d+$/.test(r.id))).toHaveLength(83);
    expect(rows.filter((r) => r.id.startsWith('TF-20261201-'))).toHaveLength(5);
  });

  it('give every row its labels, signature and source cell', () => {
    for (const row of rows) {
      expect(row.components.length).toBeGreaterThan(0);
      expect(row.components.every((label) => label.trim() === label && label !== '')).toBe(true);
      expect(row.signature_raw).not.toBe('');
      if (row.source_cell_raw !== null) expect(row.source_cell_raw).toMatch(/^S\d{2}(, S\d{2})*$/);
      expect(row).toMatchObject({ conflict: false, conflict_directions: [], status: 'TECHNICIAN_EXPERIENCE_NOT_REPAIR_VERIFIED' });
      for (const label of Object.keys(row.component_generation)) expect(row.components).toContain(label);
    }
  });

  it.each([
    ['TECH-H002-B-L65', ['Cụm cáp sạc (với sensor 3145728)'], 'SMC DORER - ASSERT: target/d93/target.cpp:195', 'S12'],
    ['TECH-H002-B-L66', ['Cuộn sạc không dây (với sensor 2097152)'], 'SMC DORER - ASSERT: target/d37/target.cpp:316', undefined],
    ['TECH-H002-B-L70', ['Cụm cáp cổng sạc USB-C'], 'Sensor array 3145728 (+2097152)', 'S09, S12, S15, S06'],
    ['TECH-H002-B-L90', ['Cảm biến la bàn', 'Cáp WiFi'], undefined, undefined],
    ['TECH-H002-B-L141', ['Mức board (cần kỹ năng chuyên sâu): chuyển board'], 'userspace watchdog timeout ... 310 seconds', undefined],
    ['TECH-H002-B-L144', ['Anten WiFi'], '... from wifid in 180', undefined],
    ['TECH-H002-B-L173', ['Mức board (cần kỹ năng chuyên sâu): iPhone 8/8P: lớp board', 'Mức board (cần kỹ năng chuyên sâu): GPU'], undefined, undefined],
    ['TECH-H002-B-L189', ['Các cáp có micro: cụm cáp sạc, cáp nút nguồn'], 'mic1/mic2 (tổng quát)', undefined],
  ])('given row %s', (id, components, signature, source) => {
    const row = rows.find((r) => r.id === id)!;
    expect(row.components).toEqual(components);
    if (signature) expect(row.signature_raw).toBe(signature);
    if (source) expect(row.source_cell_raw).toBe(source);
  });

  it('limit the given labels to their generations', () => {
    const generation = (id: string) => rows.find((r) => r.id === id)!.component_generation;
    expect(generation('TECH-H002-B-L90')).toEqual({ 'Cáp WiFi': 11 });
    expect(generation('TECH-H002-B-L173')).toEqual({ 'Mức board (cần kỹ năng chuyên sâu): iPhone 8/8P: lớp board': 8 });
    expect(rows.filter((r) => Object.keys(r.component_generation).length > 0).map((r) => r.id)).toEqual([
      'TECH-H002-B-L90', 'TECH-H002-B-L119', 'TECH-H002-B-L155', 'TECH-H002-B-L164', 'TECH-H002-B-L173',
    ]);
  });
});

describe('partner rules', () => {
  const rules = PARTNER_RULES.rules;

  it('keep every rule, key, model list and flag in file order', () => {
    expect(rules.map(ruleSignature)).toEqual(RULE_ROWS);
    expect(countBy(rules, (r) => r.grade)).toEqual({ A: 15, B: 41, C: 43 });
    expect(countBy(rules, (r) => r.evidence_rank)).toEqual({ 1: 58, 2: 41 });
    expect(countBy(rules, (r) => r.dri_conflict_decision)).toEqual({ CONDITIONAL: 8, HOLD: 10, GROUP_ONLY: 9, KEEP: 8, undefined: 64 });
    expect(countBy(rules, (r) => r.match.kind)).toEqual({ SMC_S_VALUE: 53, LITERAL_ANY: 18, MISSING_SENSOR: 10, I2C: 7, LITERAL: 6, LITERAL_ALL: 3, WATCHDOG_NO_SENSOR: 2 });
    expect([rules.filter((r) => r.conflict).length, rules.filter((r) => r.group_level).length, rules.filter((r) => r.inspection_only).length, rules.filter((r) => r.reference_only).length, rules.filter((r) => r.models === null).length]).toEqual([41, 70, 6, 56, 17]);
    expect(countBy(rules, (r) => /^PR-[0-9A-F]{12}$/.test(r.id) ? 'PR' : r.id.split('-')[0])).toEqual({ PR: 44, KC: 20, B2: 20, MAI: 15 });
  });

  it('fill labels, checks, sources and bench texts within their bounds', () => {
    const sources = new Set<string>();
    for (const rule of rules) {
      expect(rule.components.length).toBeGreaterThanOrEqual(1);
      expect(rule.components.length).toBeLessThanOrEqual(4);
      expect(rule.checks.length).toBeLessThanOrEqual(3);
      expect(rule.sources.length).toBeGreaterThan(0);
      for (const source of rule.sources) {
        expect(source).toMatch(/^H[0-9a-f]{12}$/);
        sources.add(source);
      }
      expect(rule).toMatchObject({ status: 'PARTNER_REFERENCE', conflict_note: null });
      if (rule.dri_conflict_decision) expect(rule.dri_conflict_reason).toBeNull();
      else expect(rule).not.toHaveProperty('dri_conflict_reason');
      expect(Boolean(rule.dri_predicate)).toBe(rule.dri_conflict_decision === 'CONDITIONAL');
      for (const key of Object.keys(rule.bench ?? {})) expect(['why', 'physical', 'known_good', 'observe', 'next', 'warning', 'questions']).toContain(key);
    }
    expect(sources.size).toBe(65);
    expect(rules.filter((r) => r.bench !== null)).toHaveLength(28);
    expect(PRESSURE_ON_DOCK_MODELS).toHaveLength(22);
  });

  it.each([
    ['PR-5788FB53C5C5', ['Cụm cáp sạc'], { checks: ['Cắm lại chắc cáp cổng sạc; thử cáp sạc zin/known-good.'] }],
    ['PR-7F81BDD834AC', ['Cụm cáp sạc', 'Cảm biến tiệm cận / cáp cảm biến trước'], { checks: ['Kiểm tra cả cáp sạc và cáp cảm biến trước trước khi kết luận.'] }],
    ['PR-8629123EFFAE', ['Cáp sạc không dây (kính lưng)'], { dri_predicate: { models: ['iPhone14,7', 'iPhone14,8'], question: { key: 'dri.c10.back_glass', text: 'Máy đã từng thay kính lưng, vỏ hoặc cụm sạc không dây chưa?', card: 'Cáp sạc không dây (kính lưng)' } } }],
    ['PR-135FFA8E3F7E', ['Cáp nút nguồn'], { dri_predicate: { models: ['iPhone15,2', 'iPhone15,3'], s_index: 1, s_value: 1048576 } }],
    ['PR-BC83B3C9E1F3', ['Cáp sạc không dây (kính lưng)'], { dri_predicate: { models: ['iPhone17,3', 'iPhone17,4'], s_value: 2097152 } }],
    ['PR-85A121C7800A', ['Cụm cáp sạc', 'Cảm biến áp suất'], { dri_predicate: { models: ['iPhone18,1', 'iPhone18,2'], s_value: 6291456 } }],
    ['KC-THERM-Prs0#Prs0', ['Cụm cáp sạc', 'Cảm biến áp suất'], { dri_predicate: { pressure_on_dock: true } }],
    ['KC-THERM-TG0B#TG0B', ['Pin / đường dữ liệu pin'], { dri_predicate: { models: ['iPhone12,3', 'iPhone12,5', 'iPhone13,1', 'iPhone13,2', 'iPhone13,3', 'iPhone13,4'] } }],
    ['KC-I2C-display-eeprom', ['Màn hình (nhất là màn thay thế)', 'Cáp màn / socket / đường tín hiệu'], { dri_predicate: { models: ['iPhone13,4'], question: { key: 'dri.c10.display_replaced', text: 'Màn hình máy này đã từng được thay chưa?', card: 'Màn hình (nhất là màn thay thế)' } } }],
    ['B2-I2C-ad5860', ['Cụm cáp sạc / dock (mang dữ liệu Taptic)', 'Taptic Engine', 'Codec âm thanh'], { dri_predicate: { models: ['iPhone11,2'], drop_components: ['Codec âm thanh'] } }],
    ['KC-BOARD-usb-path#20971520', ['Mức board (cần kỹ năng chuyên sâu): Đường USB tới PMU trên main: mic trên cáp USB, bộ lọc, IC chuyển mạch USB'], { checks: [] }],
  ])('given row %s', (id, components, fields) => {
    const rule = rules.find((r) => r.id === id)!;
    expect(rule.components).toEqual(components);
    expect(rule).toMatchObject(fields);
  });

  it('given bench texts', () => {
    const rule = (id: string) => rules.find((r) => r.id === id)!;
    expect(rule('KC-THERM-Prs0#Prs0').bench?.why).toBe('Prs0 là cảm biến áp suất (barometer) nằm trên cụm cáp chân sạc ở các đời này.');
    expect(rule('KC-WDOG-noCheckin').bench?.why).toBe('Không có Missing sensor không đồng nghĩa chắc chắn lỗi phần mềm.');
    expect(rule('KC-WDOG-noCheckin').components).toHaveLength(1);
    expect(rule('KC-WDOG-noCheckin').components[0].startsWith('Chưa xác định phần mềm hay phần cứng; bảo toàn dữ liệu.')).toBe(true);
  });
});

describe('codebook', () => {
  it('holds the guide, the common check and every group, bit and row of its tables', () => {
    expect(Object.keys(COMPONENT_CODEBOOK.components)).toEqual(['CHARGE_LIGHTNING', 'CHARGE_USBC', 'FRONT', 'BATTERY', 'WIRELESS', 'POWER', 'PRESSURE', 'COMPASS', 'GYRO_BOTTOM']);
    expect(Object.values(COMPONENT_CODEBOOK.components).every((c) => c.checks.length === 2)).toBe(true);
    expect(COMPONENT_CODEBOOK.common_checks).toEqual(['Sau mỗi thao tác, khởi động lại và kiểm tra Dorer mới: mã còn xuất hiện hay đã đổi.']);
    const groups = COMPONENT_CODEBOOK.groups;
    expect(groups.map((g) => [g.id, g.bitmask?.status ?? null, g.bits.length, g.rows.length])).toEqual([
      ['G13', 'DOCUMENTED_CODEBOOK', 4, 3], ['G14', 'CONDITIONAL_REFERENCE', 3, 3], ['G14P', 'CONDITIONAL_REFERENCE', 4, 7],
      ['G15', null, 3, 3], ['G15P', null, 1, 3], ['G16', null, 2, 2], ['G16P', null, 0, 4], ['G17P', null, 0, 2],
      ['G17', null, 0, 0], ['GAIR', null, 0, 2],
    ]);
    for (const entry of groups.flatMap((g) => [...g.bits, ...g.rows])) {
      expect(entry.hex).toBe(`0x${entry.decimal.toString(16).toUpperCase()}`);
      for (const id of entry.components) expect(Object.keys(COMPONENT_CODEBOOK.components)).toContain(id);
    }
    expect(groups.flatMap((g) => g.rows).filter((r) => r.semantics === 'EVIDENCE_CONFLICT').every((r) => r.directions!.every((d) => d.basis === ''))).toBe(true);
    expect(COMPONENT_CODEBOOK.missing_sensor_headlines).toHaveLength(4);
  });
});

describe('recipes and case notes', () => {
  it('give five recipes, every text in both languages', () => {
    expect(Object.keys(QUICK_RECIPES)).toEqual(['VKR-CASE-032', 'VKR-CASE-062', 'VKR-CASE-098', 'VKR-CASE-099', 'VKR-CASE-101']);
    for (const recipe of Object.values(QUICK_RECIPES)) {
      expect(recipe.quick_steps?.vi.length).toBe(recipe.quick_steps?.en.length);
      if (recipe.guidance) {
        expect(recipe.guidance.vi).toHaveLength(recipe.guidance.en.length);
        for (const step of [...recipe.guidance.vi, ...recipe.guidance.en]) {
          for (const key of ['title', 'condition', 'action', 'next', 'basis'] as const) expect(step[key]).not.toBe('');
        }
      }
    }
    expect(QUICK_RECIPES['VKR-CASE-098'].guidance?.en.map((s) => s.title)).toEqual(['Inspect wireless assembly and connections', 'Compare a compatible assembly only when qualified']);
    expect(QUICK_RECIPES['VKR-CASE-099'].guidance?.en.map((s) => s.title)).toEqual(['Inspect display, flex and socket', 'Compare a known-good display when compatible']);
    expect(QUICK_RECIPES['VKR-CASE-101'].guidance?.en.map((s) => s.title)).toEqual(['Record communication-failure context and inspect connections', 'Exclude evidence-linked connections / peripherals']);
    expect(['VKR-CASE-098', 'VKR-CASE-099', 'VKR-CASE-101'].map((id) => [QUICK_RECIPES[id].requirements_vi?.length, QUICK_RECIPES[id].requirements_en?.length])).toEqual([[1, 1], [1, 1], [2, 1]]);
    expect(QUICK_RECIPES['VKR-CASE-062'].quick_steps).toEqual(QUICK_RECIPES['VKR-CASE-032'].quick_steps);
    expect(QUICK_RECIPES['VKR-CASE-098'].suspected_label).toEqual({ en: 'Wireless charging assembly', vi: 'Cụm sạc không dây' });
  });

  it('give the codebook confidence of 19 records and the 8 reported case notes', () => {
    expect(countBy(Object.values(COMMUNITY_CODEBOOK_CONFIDENCE), (v) => v)).toEqual({ COMMUNITY_REFERENCE: 14, MODEL_SPECIFIC_REFERENCE: 1, CROSS_REFERENCED: 3, OWNER_REPORTED_UNVERIFIED: 1 });
    expect(COMMUNITY_CODEBOOK_CONFIDENCE['VKR-R09-028']).toBe('OWNER_REPORTED_UNVERIFIED');
    expect(Object.entries(REPORTED_CASE_NOTES).map(([id, n]) => [id, n.attempted_failed, n.reported_fix, n.reported_fix_kind])).toEqual([
      ['VKR-CASE-011', [], 'Cụm cáp sạc', 'PART'],
      ['VKR-CASE-020', ['Cáp sạc', 'cáp cảm biến'], 'CPU re-seat/reball', 'BOARD_EXPERT'],
      ['VKR-CASE-023', [], 'Cụm cáp sạc', 'PART'],
      ['VKR-CASE-026', [], null, null],
      ['VKR-CASE-036', [], 'Pin', 'PART'],
      ['VKR-CASE-059', [], 'Màn hình', 'PART'],
      ['VKR-CASE-064', [], null, null],
      ['VKR-CASE-086', [], 'Màn hình', 'PART'],
    ]);
    const resolved = COMMUNITY_CATALOG.records.filter((r) => (r.original_record.repair as { outcome_claim?: string } | undefined)?.outcome_claim === 'REPORTED_RESOLVED');
    expect(resolved.map((r) => r.id)).toEqual(Object.keys(REPORTED_CASE_NOTES));
    for (const note of Object.values(REPORTED_CASE_NOTES)) expect(note.note).toMatch(/^The community report .*\.$/);
  });
});
