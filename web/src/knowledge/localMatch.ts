// The one shape every local suggestion takes, whatever dataset it came from.

export interface MatchEvidence {
  raw: string;
  source: string;
  start_utf16?: number | null;
  end_utf16?: number | null;
  value?: number;
  normalized?: string;
  ocr_tolerant?: boolean;
  [key: string]: unknown;
}

export interface LocalMatch {
  id: string;
  source_kind: string;
  status: string;
  match_basis: string;
  targets: string[];
  group_targets: string[];
  group_level: boolean;
  conflict: boolean;
  models: string[];
  applies_to_case?: boolean;
  scope_rank: number;
  evidence_rank: number;
  evidence: MatchEvidence[];
  suggested_checks: string[];
  bench: Record<string, unknown> | null;
  log_index: number;
  [key: string]: unknown;
}

export interface MatchAuditEntry {
  id: string;
  signature?: string;
  applies: boolean;
  scope: string;
}
