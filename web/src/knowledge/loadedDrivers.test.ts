import { describe, expect, it } from 'vitest';
import { assessKnowledge, matchCommunityCases } from './community';
import type { Rejection } from './caseClaims';
import { textReply } from './fixtures/replies';
import { matchDorerLocally } from './localMatching';
import { InspectionHeadline } from '../repair/inspectionHeadline';
import { RepairPlanBuilder } from '../repair/quickFixPlanner';
import { buildTechnicianPlan } from '../repair/technicianPlan';

// The tail of a full panic text as phones write it: the drivers of the backtrace, the last
// driver started, then every driver loaded, WiFi and storage drivers among them.
const backtraceNaming = (driver: string) =>
  '\t\t  lr: 0xfffffff02653e1d4  fp: 0xffffffe8c51a36a0\n' +
  '\t\t  lr: 0xfffffff0281c4e9c  fp: 0xffffffe8c51a3710\n' +
  '      Kernel Extensions in backtrace:\n' +
  `         ${driver}(1.0)[6B1A0C2E-3D4F-3A5B-8C6D-7E8F9A0B1C2D]@0xfffffff0272f4000->0xfffffff027447fff\n\n`;
const TAIL =
  'last started kext at 1823746512: com.apple.driver.AppleSEPHDCPManager\t1.0 (addr 0xfffffff026f2c000, size 16384)\n' +
  'loaded kexts:\n' +
  'com.apple.filesystems.apfs\t2235.100.8\n' +
  'com.apple.driver.AppleBCMWLANBusInterfacePCIe\t1\n' +
  'com.apple.driver.AppleBCMWLANCore\t1.0\n' +
  'com.apple.driver.AppleNANDConfigAccess\t1.0\n' +
  'com.apple.driver.AppleANS2NVMeController\t1.0\n' +
  'com.apple.driver.AppleSMC\t3.1.9\n';
const HEAD =
  '\nDebugger message: panic\nMemory ID: 0x6\nOS release type: User\nOS version: 21E237\n' +
  'Panicked task 0xffffffe1b3c74a40: 0 pages, 312 threads: pid 0: kernel_task\n' +
  'Panicked thread: 0xffffffe1b3d2f1e0, backtrace: 0xffffffe8c51a3620, tid: 1022\n';
const report = (panicLine: string, backtraceDriver = 'com.apple.driver.AppleSMC') =>
  panicLine + HEAD + backtraceNaming(backtraceDriver) + TAIL;

const WIFI = ['PHÁT HIỆN LỖI PCIe', 'LỖI GIAO TIẾP WIFI (PCIe)'];
const STORAGE = ['PHÁT HIỆN LỖI LƯU TRỮ', 'GIÁN ĐOẠN GIAO TIẾP LƯU TRỮ'];

// Everything the page shows of one reading: the headline, the plan's cards and guidance, the
// local matches, the owner's knowledge references and the quick fix's data warning.
function read(text: string, model = 'iPhone14,5') {
  const result = matchDorerLocally(textReply(text, { device_info: { model_identifier: model, conflicts: [] } }));
  const plan = buildTechnicianPlan(result.effective, result.matches);
  const headline = InspectionHeadline(result.effective, plan);
  const quickFix = RepairPlanBuilder({ model, dorerText: text, hasSession: true, cards: [], tries: [] });
  const shown = JSON.stringify([plan.cards, plan.groupGuidance, result.matches.map((m) => m.id)]);
  const rejections: Rejection[] = [];
  const knowledge = assessKnowledge(result.effective, matchCommunityCases(result.effective, rejections), rejections);
  return {
    headline: [headline.kicker, headline.title],
    shown,
    references: knowledge.references.map((r) => r.id),
    dataWarning: quickFix.dataWarning !== null,
  };
}

type Row = [name: string, text: string, headline: readonly string[], dataWarning: boolean, model?: string];

describe('the list of loaded drivers is no evidence', () => {
  it.each<Row>([
    // [name, panic text, headline, data warning, model]
    ['a forced reset falls to its own family',
      report('panic(cpu 1 caller 0xfffffff0281c4e9c): btn_rst: SMC forced reset, buttons held for 10 s @AppleSMC.cpp:4721'),
      ['PHÁT HIỆN LỖI', 'DORER CHƯA XÁC ĐỊNH NHÓM'], false],
    ['a WiFi link named in the panic line',
      report('panic(cpu 0 caller 0xfffffff027a41c80): apcie[0:wlan] completion timeout, linksts=0x7011'), WIFI, false],
    ['a WiFi driver named in the backtrace',
      report('panic(cpu 5 caller 0xfffffff027b1e2a4): firmware trap', 'com.apple.driver.AppleBCMWLANCore'), WIFI, false],
    ['a storage fault named in the panic line',
      report('panic(cpu 0 caller 0xfffffff0271d8a30): ANS2 Recoverable Panic - assert failed: timeout'), STORAGE, true],
    ['a storage driver named in the backtrace',
      report('panic(cpu 2 caller 0xfffffff0271d8a30): firmware trap', 'com.apple.driver.AppleNANDConfigAccess'), STORAGE, false],
    // A community case of this model claims "ANS2": the loaded storage driver
    // (AppleANS2NVMeController) must not bring it to the owner's knowledge check.
    ['a forced reset of a model with a storage case',
      report('panic(cpu 1 caller 0xfffffff0281c4e9c): btn_rst: SMC forced reset, buttons held for 10 s @AppleSMC.cpp:4721'),
      ['PHÁT HIỆN LỖI', 'DORER CHƯA XÁC ĐỊNH NHÓM'], false, 'iPhone11,8'],
  ])('%s', (_name, text, headline, dataWarning, model) => {
    const seen = read(text, model);
    expect(seen.headline).toEqual(headline);
    expect(seen.dataWarning).toBe(dataWarning);
    expect(seen.references).toEqual([]);
  });

  it('proposes nothing of WiFi or storage for a forced reset, the same as without its driver list', () => {
    const panic = report('panic(cpu 1 caller 0xfffffff0281c4e9c): btn_rst: SMC forced reset, buttons held for 10 s @AppleSMC.cpp:4721');
    const full = read(panic);
    expect(full).toEqual(read(panic.slice(0, panic.indexOf('loaded kexts:'))));
    expect(full.shown).not.toMatch(/wi-?fi|wlan|nand|lưu trữ/i);
  });
});
