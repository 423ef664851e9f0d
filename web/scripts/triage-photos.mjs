// The part photos the page offers per device model, and the names it shows for them.
// We ship drawn stand-ins under these names until the owner's photos exist; the manifest
// and the pictures are both generated from this table.

export const PHOTO_WIDTH = 400;
export const PHOTO_HEIGHT = 300;

export const MODEL_NAMES = {
  'iPhone10,3': 'iPhone X',
  'iPhone10,6': 'iPhone X',
  'iPhone11,2': 'iPhone XS',
  'iPhone11,6': 'iPhone XS Max',
  'iPhone11,8': 'iPhone XR',
  'iPhone12,1': 'iPhone 11',
  'iPhone12,3': 'iPhone 11 Pro',
  'iPhone12,5': 'iPhone 11 Pro Max',
  'iPhone13,2': 'iPhone 12',
  'iPhone13,3': 'iPhone 12 Pro',
  'iPhone13,4': 'iPhone 12 Pro Max',
  'iPhone14,3': 'iPhone 13 Pro Max',
  'iPhone14,5': 'iPhone 13',
  'iPhone14,7': 'iPhone 14',
  'iPhone14,8': 'iPhone 14 Plus',
  'iPhone15,2': 'iPhone 14 Pro',
  'iPhone15,3': 'iPhone 14 Pro Max',
  'iPhone15,4': 'iPhone 15',
  'iPhone15,5': 'iPhone 15 Plus',
  'iPhone16,1': 'iPhone 15 Pro',
  'iPhone16,2': 'iPhone 15 Pro Max',
  'iPhone17,2': 'iPhone 16 Pro Max',
  'iPhone17,3': 'iPhone 16',
};

export const COMPONENT_LABELS_VI = {
  charging_port_flex: 'Cụm cáp chân sạc',
  battery: 'Pin',
  front_sensor_flex: 'Cáp cảm biến trước / tiệm cận',
  wireless_charging_flex: 'Cáp sạc không dây (kính lưng)',
  display: 'Màn hình',
  power_button_flex: 'Cáp nút nguồn',
  taptic_engine: 'Motor rung (Taptic)',
  wifi_antenna: 'Module / anten WiFi',
  earpiece: 'Loa trong (loa thoại)',
  mic_flash_flex: 'Cáp micro / flash',
  volume_flex: 'Cáp phím âm lượng',
};

export const PHOTOS = [
  ['iPhone10,3', ['charging_port_flex']],
  ['iPhone10,6', ['battery', 'earpiece']],
  ['iPhone11,2', ['display', 'front_sensor_flex', 'taptic_engine']],
  ['iPhone11,6', ['battery', 'charging_port_flex', 'taptic_engine', 'wifi_antenna']],
  ['iPhone11,8', ['front_sensor_flex']],
  ['iPhone12,1', ['battery', 'charging_port_flex', 'power_button_flex', 'volume_flex']],
  ['iPhone12,3', ['charging_port_flex']],
  ['iPhone12,5', ['battery', 'charging_port_flex']],
  ['iPhone13,2', ['charging_port_flex', 'display']],
  ['iPhone13,3', ['battery', 'charging_port_flex', 'display']],
  ['iPhone13,4', ['battery', 'charging_port_flex', 'display', 'front_sensor_flex', 'wifi_antenna']],
  ['iPhone14,3', ['charging_port_flex', 'front_sensor_flex']],
  ['iPhone14,5', ['charging_port_flex']],
  ['iPhone14,7', ['battery', 'front_sensor_flex', 'wireless_charging_flex']],
  ['iPhone14,8', ['battery', 'charging_port_flex', 'front_sensor_flex', 'mic_flash_flex', 'taptic_engine', 'wireless_charging_flex']],
  ['iPhone15,2', ['charging_port_flex', 'display', 'front_sensor_flex', 'power_button_flex']],
  ['iPhone15,3', ['battery', 'charging_port_flex', 'display', 'front_sensor_flex', 'power_button_flex']],
  ['iPhone15,4', ['charging_port_flex', 'wireless_charging_flex']],
  ['iPhone15,5', ['battery', 'charging_port_flex', 'wireless_charging_flex']],
  ['iPhone16,1', ['charging_port_flex', 'front_sensor_flex', 'wireless_charging_flex']],
  ['iPhone16,2', ['battery', 'charging_port_flex', 'earpiece', 'front_sensor_flex']],
  ['iPhone17,2', ['charging_port_flex', 'wifi_antenna', 'wireless_charging_flex']],
  ['iPhone17,3', ['charging_port_flex', 'earpiece']],
];

// Part kinds drawn as neutral line art, and the drawing each one uses.
export const ILLUSTRATIONS = [
  ['charging_port_flex', 'charging.svg'],
  ['wireless_charging_flex', 'wireless.svg'],
  ['rear_mic_flex', 'rear-mic.svg'],
  ['power_volume_flex', 'power-volume.svg'],
  ['battery', 'battery.svg'],
  ['front_sensor_flex', 'sensor.svg'],
  ['earpiece_sensor_flex', 'sensor.svg'],
  ['loudspeaker', 'module.svg'],
  ['camera_module', 'module.svg'],
  ['taptic_engine', 'module.svg'],
];

export function photoPath(model, slug) {
  return `/triage-images/${model.replace(',', '-')}__${slug}.jpg`;
}

export function photoManifest() {
  const assets = [];
  for (const [model, slugs] of PHOTOS) {
    for (const slug of slugs) {
      assets.push({
        model_identifier: model,
        model_name: MODEL_NAMES[model],
        component_slug: slug,
        label_vi: COMPONENT_LABELS_VI[slug],
        path: photoPath(model, slug),
        width: PHOTO_WIDTH,
        height: PHOTO_HEIGHT,
        rights: 'VKR_OWNER_PHOTO',
        exact_model: true,
        // Drawn by the build in place of a photo: the page captions it as an illustration.
        stand_in: true,
      });
    }
  }
  return { schema_version: 1, assets };
}
