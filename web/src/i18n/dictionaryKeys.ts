// Every key the interface dictionaries hold, by family, in dictionary order. A family
// is written as its prefix and its groups of last segments (a sub-family repeats its
// full prefix), so the list reads the way translators and reviewers see it. Views build
// many of these keys from back-end values, so a segment keeps the back end's spelling.

export interface KeyFamily {
  // '' for the plain camelCase vocabulary of the shell.
  prefix: string;
  count: number;
  groups: ReadonlyArray<readonly [prefix: string, segments: readonly string[]]>;
}

export const DICTIONARY_KEY_TOTAL = 1141;

export const DICTIONARY_KEY_FAMILIES: readonly KeyFamily[] = [
  { prefix: '', count: 150, groups: [
    ['', [
      'tagline', 'workspace', 'diagnostics', 'overview', 'analyze', 'evidence', 'corpus', 'repair',
      'guided', 'bridge', 'feedback', 'reports', 'settings', 'tools', 'language', 'vi', 'en',
      'local', 'version', 'welcome', 'intro', 'start', 'rawLogs', 'fixtures', 'excerpt', 'verified',
      'missingTitle', 'missing', 'scopeTitle', 'scope', 'inputTitle', 'inputHelp', 'chooseFile',
      'noFile', 'inputLabel', 'inputPlaceholder', 'run', 'busy', 'clear', 'clearTitle', 'clearBody',
      'cancel', 'confirmClear', 'close', 'help', 'helpText', 'result', 'resultNote', 'model', 'os',
      'family', 'format', 'incident', 'timestamp', 'unknown', 'dorerString', 'rawEvidence',
      'warnings', 'empty', 'libraryIntro', 'filter', 'all', 'public', 'synthetic', 'unverified',
      'source', 'status', 'case', 'details', 'sha', 'noCases', 'notRepairTruth', 'guideIntro',
      'step1', 'step1Body', 'step2', 'step2Body', 'step3', 'step3Body', 'bridgeIntro', 'signal',
      'signalPlaceholder', 'bridgeNote', 'saveNote', 'saved', 'storageError', 'feedbackIntro',
      'caseRef', 'caseRefPlaceholder', 'action', 'actionPlaceholder', 'outcome', 'pending',
      'improved', 'unchanged', 'saveFeedback', 'required', 'localRecords', 'reportIntro', 'export',
      'reportReady', 'preferences', 'preferencesBody', 'evidencePolicy', 'evidencePolicyBody',
      'fileNotice', 'groupHelp', 'languageHelp', 'more', 'evidenceUnavailable', 'localCount',
      'untitled', 'lab', 'research', 'mapping', 'measurements', 'labPreserved', 'labStatus',
      'recoveryDocs', 'imageRefs', 'imageMissing', 'missingSource', 'historicalLedger',
      'ledgerNote', 'mappingIntro', 'gateSource', 'gatePreview', 'gateField', 'gateRepair',
      'measureIntro', 'measureNext', 'indexedNote', 'fileId', 'knowledge', 'atlas',
      'technicianWorkspace', 'adminWorkspace', 'adminHelp', 'adminKey', 'adminLogin', 'adminLogout',
      'adminDenied', 'supported', 'insufficient', 'workNextTitle', 'workNext', 'workEvidence',
      'technicianAtlas', 'technicianEvidence', 'measurementReviewScope',
    ]],
  ]},
  { prefix: 'error.', count: 6, groups: [
    ['error.', [
      'empty', 'large', 'filename', 'backend', 'read', 'parse',
    ]],
  ]},
  { prefix: 'warn.', count: 8, groups: [
    ['warn.', [
      'body', 'objects', 'format', 'dorer', 'model', 'os', 'legacy', 'other',
    ]],
  ]},
  { prefix: 'family.', count: 4, groups: [
    ['family.', [
      'watchdog', 'thermal_missing_sensor', 'storage_iomedia_busy_timeout', 'sep',
    ]],
  ]},
  { prefix: 'format.', count: 4, groups: [
    ['format.', [
      'IpsTwoObject', 'SingleJson', 'LegacyText', 'Unsupported',
    ]],
  ]},
  { prefix: 'p.', count: 161, groups: [
    ['p.', [
      'intro', 'addFiles', 'paste', 'filename', 'addPaste', 'analyzeSave', 'inputs', 'duplicates',
      'noBatch', 'kind', 'observation', 'resetCount', 'bootFailure', 'bootFaults', 'bootStage',
      'resetNote', 'noRules', 'clues', 'groups', 'groupNote', 'ungrouped', 'reportCount', 'elapsed',
      'export', 'refresh', 'saved', 'loading', 'atlasIntro', 'noAsset', 'sourceForm', 'title',
      'locator', 'author', 'rights', 'rightsEvidence', 'rightsDeclare', 'createSource', 'source',
      'select', 'boardForm', 'model', 'boardCode', 'revision', 'createBoard', 'board', 'assetForm',
      'side', 'front', 'back', 'chooseImage', 'asset', 'zoom', 'rotate', 'resetView', 'draft',
      'clickPoint', 'pointForm', 'net', 'method', 'condition', 'low', 'high', 'unit', 'passBranch',
      'failBranch', 'evidenceRef', 'createPoint', 'coordinate', 'points', 'point', 'ready',
      'notReady', 'sourceReview', 'reviewer', 'rightsChecked', 'approveSource', 'withdrawSource',
      'pointReview', 'referenceMeasurement', 'pointChecked', 'conditionChecked', 'reviewWarning',
      'approvePoint', 'withdrawPoint', 'measureForm', 'report', 'actual', 'observer', 'measure',
      'nextStep', 'noRepairTruth', 'scopeRetype', 'bridge', 'bridgeNote', 'copy', 'noTerms',
      'guideChecked',
    ]],
    ['p.kind.', [
      'dorer_full', 'reset_counter', 'unsupported_reset', 'unsupported',
    ]],
    ['p.clue.', [
      'watchdog', 'smc', 'sensor', 'i2c', 'sep', 'storage',
    ]],
    ['p.rights.', [
      'OWN_PHOTO', 'COMMERCIAL_PERMISSION', 'REFERENCE_ONLY',
    ]],
    ['p.method.', [
      'DMM_VOLTAGE', 'DMM_RESISTANCE', 'DIODE', 'OSCILLOSCOPE', 'CONTINUITY',
    ]],
    ['p.error.', [
      'generic', 'desktop', 'files', 'image', 'pick', 'clipboard', 'REQUIRED_FIELD', 'INPUT_LIMIT',
      'BATCH_LIMIT', 'INDEPENDENT_REVIEW_REQUIRED', 'SOURCE_RIGHTS_NOT_REVIEWED',
      'REFERENCE_ONLY_SOURCE', 'POINT_NOT_FIELD_REVIEWED', 'BOARD_SCOPE_MISMATCH',
      'UNIT_OR_CONDITION_MISMATCH', 'FIELD_EVIDENCE_REQUIRED', 'REFERENCE_MEASUREMENT_OUT_OF_RANGE',
      'EXACT_IPHONE_MODEL_REQUIRED', 'DORER_EVIDENCE_REQUIRED', 'RIGHTS_DECLARATION_REQUIRED',
      'FOREIGN_DATABASE_REJECTED', 'INVALID_COORDINATE', 'INVALID_RANGE', 'INVALID_NUMBER',
      'BRANCHES_MUST_DIFFER', 'INVALID_IMAGE', 'IMAGE_LIMIT', 'BOARD_ALREADY_EXISTS', 'NOT_FOUND',
      'JPEG_EXIF_UNSUPPORTED', 'GUIDE_INCOMPLETE', 'GUIDE_REVIEW_REQUIRED', 'GUIDE_TOOL_MISMATCH',
      'GUIDE_SEQUENCE_REQUIRED', 'GUIDE_CHECKLIST_REQUIRED', 'OUTCOME_REVIEW_REQUIRED',
      'ADMIN_REQUIRED', 'ASSET_NOT_REVIEWED', 'RESEARCH_DATABASE_ERROR', 'RESEARCH_REQUIRED_FIELD',
      'RESEARCH_INVALID_URL', 'RESEARCH_INVALID_STATUS', 'RESEARCH_PROMOTION_BLOCKED',
      'RESEARCH_BODY_REQUIRED', 'RESEARCH_INVALID_RELATION', 'RESEARCH_DUPLICATE_KEY',
    ]],
  ]},
  { prefix: 'g.', count: 45, groups: [
    ['g.', [
      'intro', 'missing', 'recipeJson', 'recipeHelp', 'start', 'prepare', 'measure', 'after',
      'done', 'black', 'red', 'overview', 'zoom', 'tool', 'toolModel', 'setting', 'power',
      'objective', 'safety', 'mistakes', 'before', 'afterList', 'meaning', 'provenance', 'symptom',
      'ackSafety', 'ackProbes', 'ackTool', 'ackBefore', 'ackAfter', 'continue', 'note', 'finish',
      'reset', 'numericOnly', 'outcome',
    ]],
    ['g.tool.', [
      'DIGITAL_MULTIMETER', 'ANALOG_METER', 'BENCH_SUPPLY', 'USB_METER', 'OSCILLOSCOPE',
    ]],
    ['g.status.', [
      'INCONCLUSIVE', 'REPORTED_FIXED', 'NOT_FIXED', 'RECURRENCE_OBSERVED',
    ]],
  ]},
  { prefix: 'r.', count: 34, groups: [
    ['r.', [
      'title', 'scope', 'import', 'refresh', 'search', 'query', 'sources', 'cases', 'verified',
      'eligible', 'sourceList', 'caseList', 'details', 'raw', 'review', 'reviewer', 'reason',
      'decision', 'save', 'pending', 'HOLD', 'QUARANTINE', 'REJECT', 'C_FIELD_REPORT',
      'D_HYPOTHESIS', 'BODY_READ', 'SNIPPET_ONLY', 'BLOCKED', 'UNAVAILABLE', 'noPublish', 'unknown',
      'CASE', 'TECHNICAL_CLAIM', 'METHOD_REFERENCE',
    ]],
  ]},
  { prefix: 'theme.', count: 5, groups: [
    ['theme.', [
      'label', 'dark', 'light', 'switchLight', 'switchDark',
    ]],
  ]},
  { prefix: 'd.', count: 149, groups: [
    ['d.', [
      'intro', 'scope', 'unknown', 'sessions', 'savedSession', 'new', 'reload', 'autoSave', 'step1',
      'step2', 'step3', 'step4', 'step5', 'useCurrent', 'chooseFile', 'source', 'raw', 'parse',
      'model', 'os', 'format', 'incident', 'confirmIdentity', 'revisionScope', 'create', 'rawFacts',
      'originalLanguage', 'INSUFFICIENT_EVIDENCE', 'hypothesisScope', 'references', 'evidenceCount',
      'missing', 'suspend', 'resume', 'next', 'completed', 'manualReview', 'expires', 'enterResult',
      'observation', 'result', 'conditions', 'validityScope', 'saveResult', 'resetDraft',
      'discardPrompt', 'decline', 'declinePrompt', 'history', 'emptyHistory', 'quarantined',
      'adminTitle', 'adminReadOnly', 'manualOnly', 'viewAudit', 'sessionId', 'executionId',
      'auditTrail', 'legacy', 'legacyScope',
    ]],
    ['d.source.', [
      'RAW_DORER_LOG', 'THIRD_PARTY_ANALYZER_OUTPUT',
    ]],
    ['d.hypothesis.', [
      'H_IDENTITY', 'H_RECURRENCE', 'H_EXTERNAL',
    ]],
    ['d.evidence.', [
      'RAW_FACT', 'SOURCE_CLAIM', 'AI_INFERENCE', 'UNKNOWN',
    ]],
    ['d.reference.', [
      'DORER_LOG', 'TECHNICIAN_OBSERVATION', 'ANALYZER_OUTPUT', 'NO_OBSERVATION',
    ]],
    ['d.missing.', [
      'NO_APPROVED_HARDWARE_HYPOTHESES', 'RAW_LOG_EXACT_MODEL_REQUIRED',
    ]],
    ['d.test.', [
      'CONFIRM_IDENTITY', 'RECORD_SYMPTOMS', 'RECORD_EXTERNAL',
    ]],
    ['d.rationale.', [
      'CONFIRM_IDENTITY', 'RECORD_SYMPTOMS', 'RECORD_EXTERNAL',
    ]],
    ['d.instruction.', [
      'CONFIRM_IDENTITY', 'RECORD_SYMPTOMS', 'RECORD_EXTERNAL',
    ]],
    ['d.result.', [
      'PRESENT', 'ABSENT', 'UNKNOWN', 'CONFLICT',
    ]],
    ['d.reason.', [
      'ATTRIBUTION_MISMATCH', 'ABORTED', 'EXPIRED_OR_INVALID', 'INCOMPLETE_OR_UNKNOWN', 'CONFLICT',
      'OPERATOR_OBSERVATION_ONLY',
    ]],
    ['d.state.', [
      'HYPOTHESIS_SET_ACTIVE', 'AWAITING_USER_RESULT', 'RETRY_REQUIRED', 'TEST_ABORTED',
      'EVIDENCE_QUARANTINED', 'SESSION_SUSPENDED', 'MAX_RETRY_REACHED', 'MANUAL_REVIEW_REQUIRED',
      'INSUFFICIENT_EVIDENCE', 'MULTIPLE_FAULTS_CANDIDATE', 'CAUSE_NOT_IDENTIFIED',
    ]],
    ['d.hypothesisStatus.', [
      'ACTIVE', 'SUPPORTED', 'WEAKENED', 'UNRESOLVED', 'RULED_OUT_WITH_EVIDENCE',
    ]],
    ['d.tev.', [
      'VALID', 'PARTIAL', 'INVALID',
    ]],
    ['d.dcv.', [
      'CONFIRMED', 'PARTIAL', 'INSUFFICIENT', 'CONTRADICTED',
    ]],
    ['d.error.', [
      'GENERIC', 'STALE_SESSION_REVISION', 'SESSION_NOT_READY', 'INVALID_WORKFLOW_INPUT',
      'IDENTITY_CONFIRMATION_REQUIRED', 'OBSERVATION_REQUIRED', 'SESSION_NOT_FOUND',
      'SESSION_INTEGRITY_FAILED', 'WORKFLOW_SCOPE_REJECTED', 'ADMIN_REQUIRED', 'LARGE', 'UTF8',
      'UPDATE_UNSAVED', 'UPDATE_SIGNATURE', 'UPDATE_MANIFEST', 'UPDATE_CHANNEL', 'UPDATE_REPLAY',
      'UPDATE_NETWORK', 'UPDATE_SIZE', 'UPDATE_HASH', 'UPDATE_FILE', 'UPDATE_PATH', 'UPDATE_BUSY',
      'UPDATE_CHECK_FIRST', 'UPDATE_NOT_NEWER', 'UPDATE_INSTALLING', 'UPDATE_BACKUP',
      'UPDATE_BACKUP_SYMLINK', 'UPDATE_NOT_INSTALLED', 'UPDATE_INSTALL', 'UPDATE_INTERNAL',
      'UPDATE_ACTION',
    ]],
  ]},
  { prefix: 'u.', count: 45, groups: [
    ['u.', [
      'GENERIC', 'updates', 'current', 'channel', 'stable', 'beta', 'check', 'version', 'changes',
      'progress', 'download', 'verified', 'restartWarning', 'install', 'UPDATE_UNSAVED',
      'UPDATE_SIGNATURE', 'UPDATE_MANIFEST', 'UPDATE_CHANNEL', 'UPDATE_REPLAY', 'UPDATE_NETWORK',
      'UPDATE_SIZE', 'UPDATE_HASH', 'UPDATE_FILE', 'UPDATE_PATH', 'UPDATE_BUSY',
      'UPDATE_CHECK_FIRST', 'UPDATE_NOT_NEWER', 'UPDATE_INSTALLING', 'UPDATE_BACKUP',
      'UPDATE_BACKUP_SYMLINK', 'UPDATE_NOT_INSTALLED', 'UPDATE_INSTALL', 'UPDATE_INTERNAL',
      'UPDATE_ACTION',
    ]],
    ['u.phase.', [
      'idle', 'checking', 'available', 'latest', 'downloading', 'ready', 'download_error', 'error',
    ]],
    ['u.result.', [
      'INSTALLED', 'ROLLED_BACK', 'MANUAL_RECOVERY_REQUIRED',
    ]],
  ]},
  { prefix: 'f.', count: 152, groups: [
    ['f.', [
      'title', 'unknown', 'unknownDevice', 'identifier', 'ios', 'build', 'notInLog',
      'identityConflict', 'fastMode', 'expertMode', 'new', 'restore', 'selectSession', 'input',
      'useCurrent', 'chooseFile', 'source', 'raw', 'symptom', 'danger', 'analyze', 'busy',
      'signals', 'rawLanguage', 'groups', 'ownerMethod', 'noHardwareRule', 'next', 'noNext',
      'stopReason', 'l3l4Locked', 'retryReason', 'observed', 'persists', 'skip', 'save', 'atlas',
      'finish', 'resume', 'saved', 'observationOnly', 'observation', 'result', 'method',
      'compatible', 'knownGood', 'conditionRef', 'conditions', 'record', 'history', 'quarantined',
      'provenanceNote', 'evidence', 'boardTitle', 'boardScope', 'assess', 'optionalFeedback',
      'feedbackNote', 'saveFeedback', 'feedbackSaved', 'export', 'discard', 'legacy', 'atlasScope',
      'notRecoveredFromImage',
    ]],
    ['f.symptom.', [
      'UNKNOWN', 'NO_CHARGE', 'RESTART',
    ]],
    ['f.source.', [
      'RAW_DORER_LOG', 'THIRD_PARTY_ANALYZER_OUTPUT', 'USER_INTERPRETATION',
    ]],
    ['f.group.', [
      'PORT_GROUP', 'BATTERY_GROUP', 'MAINBOARD_GROUP', 'CONTEXT_GROUP', 'RECURRENCE_GROUP',
      'EXTERNAL_GROUP',
    ]],
    ['f.status.', [
      'NOT_TESTED', 'TESTED_INCONCLUSIVE', 'ACTIVE', 'SUPPORTED', 'WEAKENED', 'UNRESOLVED',
      'RULED_OUT_WITH_EVIDENCE',
    ]],
    ['f.test.', [
      'PORT_HISTORY', 'BATTERY_HISTORY', 'EXTERNAL_OBSERVATION', 'SYMPTOM_HISTORY',
    ]],
    ['f.why.', [
      'PORT_HISTORY', 'BATTERY_HISTORY', 'EXTERNAL_OBSERVATION', 'SYMPTOM_HISTORY',
    ]],
    ['f.stage.', [
      'EXTERNAL_FAULT_ISOLATION', 'MAINBOARD_REVIEW_CANDIDATE', 'NO_SAFE_USEFUL_TEST',
      'CAUSE_NOT_IDENTIFIED',
    ]],
    ['f.missing.', [
      'RAW_LOG_REQUIRED', 'MODEL_NOT_IN_LOG', 'DEVICE_INFORMATION_CONFLICT',
      'MODEL_CONFIRMATION_MISMATCH', 'SAFETY_STOP', 'SOURCE_IS_NOT_RAW_DORER',
      'UNSUPPORTED_DEVICE_FAMILY',
    ]],
    ['f.result.', [
      'PRESENT', 'ABSENT', 'FAULT_PERSISTS', 'UNKNOWN', 'OL', 'CONFLICT',
    ]],
    ['f.method.', [
      'OBSERVATION', 'PRIOR_KNOWN_GOOD',
    ]],
    ['f.tev.', [
      'VALID', 'PARTIAL', 'INVALID',
    ]],
    ['f.dcv.', [
      'CONFIRMED', 'PARTIAL', 'INSUFFICIENT', 'CONTRADICTED',
    ]],
    ['f.board.', [
      'model', 'revision', 'architecture', 'external_evidence', 'section_evidence', 'damage',
      'repair_history', 'replacement', 'pairing_limits', 'equipment', 'competence', 'stop_plan',
      'compatibility', 'data_risk', 'customer_consent', 'NO_APPROVED_MAPPING_OR_INTERVENTION',
      'INCOMPATIBLE_REPLACEMENT', 'CUSTOMER_DATA_RISK', 'unresolved',
    ]],
    ['f.error.', [
      'GENERIC', 'NO_SAFE_USEFUL_TEST', 'EXPLICIT_RETRY_REQUIRED', 'STALE_SESSION_REVISION',
      'DEVICE_INFORMATION_CONFLICT', 'KNOWLEDGE_SNAPSHOT_CHANGED', 'INVALID_FAST_RESULT',
      'INPUT_LIMIT', 'INPUT_CORRECTION_REVIEW_REQUIRED', 'OCR_REVIEW_REQUIRED',
      'MULTIPLE_DEVICE_CONFLICT', 'INPUT_TEXT_MISMATCH', 'INPUT_BUNDLE_HASH_MISMATCH',
      'UNSUPPORTED_DEVICE_FAMILY',
    ]],
    ['f.gate.', [
      'UNSUPPORTED_DEVICE_FAMILY',
    ]],
  ]},
  { prefix: 'in.', count: 81, groups: [
    ['in.', [
      'label', 'methods', 'local', 'chooseFile', 'chooseImage', 'useCurrent', 'dropPaste',
      'sessionLocked', 'replace', 'up', 'down', 'remove', 'rotate', 'zoom', 'original', 'sameCase',
      'runOcr', 'ocrRaw', 'notRun', 'ocrWarning', 'lines', 'confidenceUnknown', 'text',
      'placeholder', 'reviewed', 'encoding', 'busy', 'cancel', 'analyze', 'correction',
      'correctionPrompt', 'correctionLocked', 'similar', 'noSimilar', 'researchOnly', 'timestamp',
      'corrected', 'showOriginal', 'fileName', 'passes', 'diagnostics', 'diagnosticsPrivacy',
      'diagnosticsExport',
    ]],
    ['in.method.', [
      'FILE', 'PASTE', 'IMAGE',
    ]],
    ['in.classification.', [
      'FULL_LOG', 'EXCERPT', 'NO_DORER', 'OCR_REQUIRES_REVIEW',
    ]],
    ['in.error.', [
      'GENERIC', 'INPUT_LIMIT', 'IMAGE_LIMIT', 'INPUT_ENCODING', 'FILE_TYPE', 'FILE_UNAVAILABLE',
      'MIXED_INPUT', 'ONE_LOG_ONLY', 'DUPLICATE_INPUT', 'IMAGE_INVALID', 'IMAGE_DIMENSION_LIMIT',
      'OCR_EMPTY', 'OCR_UNAVAILABLE_OR_IMAGE_INVALID', 'OCR_WORKER_UNAVAILABLE', 'OCR_TIMEOUT',
      'TASK_CANCELLED', 'OCR_BUSY', 'IMAGE_DECODE_FAILED', 'IMAGE_TRANSFORM_FAILED',
      'OCR_ENGINE_UNAVAILABLE', 'OCR_EXECUTION_FAILED', 'OCR_OUTPUT_LIMIT', 'FILE_ACCESS_DENIED',
      'FILE_READ_FAILED', 'FILE_READ_ABORTED', 'INPUT_CALLBACK_ERROR', 'IMAGE_PREVIEW_FAILED',
    ]],
    ['in.feedback.', [
      'cause', 'action', 'outcome', 'recurrence',
    ]],
  ]},
  { prefix: 'm15.', count: 80, groups: [
    ['m15.', [
      'title', 'observation', 'case', 'model', 'revision', 'import', 'type', 'source', 'rights',
      'declare', 'drop', 'image', 'select', 'fit', 'rotate', 'markers', 'search', 'click',
      'rotateNote', 'label', 'measurement', 'rename', 'delete', 'mode', 'value', 'unit', 'state',
      'markerB', 'note', 'save', 'noReference', 'guidedBlocked', 'history', 'unknown', 'error',
      'PHYSICAL_BOARD', 'PCB', 'SCHEMATIC', 'CONNECTOR', 'INTERPOSER', 'DIODE', 'VOLTAGE',
      'RESISTANCE', 'CONTINUITY', 'CURRENT', 'NUMERIC', 'OL', 'BEEP', 'NO_BEEP', 'pixelZoom',
      'qualityLimit', 'cropView', 'saveView', 'variant', 'PCB_LAYOUT', 'BOARDVIEW',
      'ANNOTATED_CIRCUIT', 'HARDWARE_SOLUTION', 'VOLTAGE_REFERENCE', 'THERMISTOR_REFERENCE',
      'CONNECTOR_DETAIL', 'COMPONENT_DETAIL', 'INTERLAYER', 'OTHER_REFERENCE', 'inspect',
      'exitInspect', 'markerSize', 'markerOpacity', 'labelLimit', 'focus', 'exitFocus', 'time',
      'event', 'expertAudit', 'backOverview', 'annotationEvent', 'labelsHidden', 'hideMeasurement',
      'showMeasurement', 'selectedMarker',
    ]],
  ]},
  { prefix: 'fault.', count: 30, groups: [
    ['fault.', [
      'title', 'manualOnly', 'limits', 'search', 'edit', 'entry_key', 'category', 'symptom',
      'fault_hypothesis', 'circuit_reference', 'claimed_repair_solution', 'nets', 'provenance',
      'usage_scope', 'PERSONAL_USE', 'INTERNAL_USE', 'PARTNER_SHARING', 'COMMERCIAL_DISTRIBUTION',
      'rightsNote', 'currentImage', 'save', 'research', 'unknown', 'openImage', 'loadRevision',
      'dorerLink', 'signature', 'saveDraft', 'empty', 'error',
    ]],
  ]},
  { prefix: 'ann.', count: 21, groups: [
    ['ann.', [
      'tool', 'marker', 'select', 'pen', 'line', 'polyline', 'arrow', 'ellipse', 'rectangle',
      'text', 'protected', 'color', 'width', 'undo', 'redo', 'delete', 'lock', 'unlock', 'finish',
      'error', 'detail',
    ]],
  ]},
  { prefix: 'pack.', count: 45, groups: [
    ['pack.', [
      'title', 'id', 'version', 'source', 'rights', 'category', 'view', 'layer', 'side', 'declare',
      'folder', 'files', 'import', 'existing', 'versions', 'activate', 'backup', 'restore', 'saved',
      'error', 'manualOnly', 'batchLimit', 'PHYSICAL_BOARD', 'PCB_LAYOUT', 'SCHEMATIC',
      'ANNOTATED_CIRCUIT', 'HARDWARE_SOLUTION', 'DIODE_REFERENCE', 'THERMISTOR_REFERENCE',
      'VOLTAGE_REFERENCE', 'CONNECTOR_DETAIL', 'Overview', 'Mid', 'Detail', 'Legend', 'UNKNOWN',
      'SINGLE', 'UPPER', 'LOWER', 'INTERPOSER', 'TOP', 'BOTTOM', 'INNER', 'OUTER', 'backupSaved',
    ]],
  ]},
  { prefix: 'link.', count: 9, groups: [
    ['link.', [
      'title', 'manual', 'region', 'target', 'label', 'choose', 'save', 'error', 'unverified',
    ]],
  ]},
  { prefix: 'backup.', count: 22, groups: [
    ['backup.', [
      'title', 'scope', 'unsaved', 'create', 'refresh', 'select', 'choose', 'valid', 'invalid',
      'validate', 'restore', 'rollback', 'confirm', 'confirmRollback', 'savedAt', 'validated',
      'lastRestore', 'error', 'pending', 'pendingHelp', 'restart', 'cancel',
    ]],
  ]},
  { prefix: 'dpi.', count: 14, groups: [
    ['dpi.', [
      'title', 'help', 'capture', 'auto', 'export', 'new', 'status', 'native', 'error',
      'sourcePixel', 'notVisible', 'saved', 'missing', 'limit',
    ]],
  ]},
  { prefix: 'sidebar.', count: 2, groups: [
    ['sidebar.', [
      'collapse', 'expand',
    ]],
  ]},
  { prefix: 'ocr.', count: 58, groups: [
    ['ocr.', [
      'title', 'next', 'limit', 'missing', 'evidence', 'uncertain', 'excerptFormat', 'excerpt',
      'excerptNote',
    ]],
    ['ocr.field.', [
      'MODEL', 'IOS', 'BUILD', 'DORER_PREAMBLE',
    ]],
    ['ocr.group.', [
      'SMC', 'AOP', 'SEP', 'ANE', 'THERMAL_WATCHDOG', 'USERSPACE_WATCHDOG', 'SLEEP_WAKE', 'PCIE',
      'DATA_ABORT', 'OTHER_DORER', 'RESET_RECORD', 'INSUFFICIENT', 'CONFLICT', 'STORAGE', 'I2C',
      'MISSING_SENSOR', 'IO_SERVICE_TIMEOUT', 'WATCHDOG_UNSPECIFIED', 'SOC_HOT',
    ]],
    ['ocr.meaning.', [
      'SMC', 'AOP', 'SEP', 'ANE', 'THERMAL_WATCHDOG', 'USERSPACE_WATCHDOG', 'SLEEP_WAKE', 'PCIE',
      'DATA_ABORT', 'OTHER_DORER', 'RESET_RECORD', 'INSUFFICIENT', 'CONFLICT',
    ]],
    ['ocr.next.', [
      'SMC', 'AOP', 'SEP', 'ANE', 'THERMAL_WATCHDOG', 'USERSPACE_WATCHDOG', 'SLEEP_WAKE', 'PCIE',
      'DATA_ABORT', 'OTHER_DORER', 'RESET_RECORD', 'INSUFFICIENT', 'CONFLICT',
    ]],
  ]},
  { prefix: 'rec.', count: 16, groups: [
    ['rec.', [
      'title', 'completeness', 'packUnavailable', 'group', 'unknown', 'sources', 'referenceOnly',
      'position', 'noMatch', 'pack', 'recognitionOnly', 'noHardware',
    ]],
    ['rec.state.', [
      'PARTIAL_LOG', 'INSUFFICIENT_DATA', 'AMBIGUOUS', 'COMPLETE_INPUT',
    ]],
  ]},
];

// The flat key list in dictionary order.
export function dictionaryKeys(): string[] {
  return DICTIONARY_KEY_FAMILIES.flatMap((family) =>
    family.groups.flatMap(([prefix, segments]) => segments.map((segment) => prefix + segment)),
  );
}
