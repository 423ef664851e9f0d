// The fixed tables of the technician plan: the English names of the part labels the
// datasets use, the English forms of the stock inspection checks, and the sensor values
// held back per model because their readings conflict.

// English names of the datasets' part labels, each label as the datasets write it. A label is
// found whatever its letter case and white space; a part named either way is recorded under
// the label as written here.
export const PART_NAMES: readonly (readonly [vietnamese: string, english: string])[] = [
  ['Cụm cáp sạc', 'Charging flex assembly'],
  ['Socket pin main', 'Board-side battery connector'],
  ['Mic 2 trên cụm cáp sạc', 'Microphone 2 on charging flex'],
  ['Cảm biến tiệm cận', 'Proximity sensor'],
  ['La bàn', 'Compass sensor'],
  ['Socket cảm biến', 'Sensor connector'],
  ['Cáp nút nguồn', 'Power-button flex'],
  ['Cụm micro sau / cáp nút nguồn / flash', 'Rear microphone / power-button / flash flex'],
  ['Viền main/tiếp xúc', 'Board edge / contacts'],
  ['Pin', 'Battery'],
  ['Socket pin phía pin', 'Battery-side connector'],
  ['Cảm biến áp suất trên cáp sạc', 'Pressure sensor on charging flex'],
  ['Cục rung Taptic Engine', 'Taptic Engine'],
  ['Đường I2C', 'I2C path'],
  ['Cụm cảm biến', 'Sensor assembly'],
  ['Cụm sạc', 'Charging assembly'],
  ['Đường AOP', 'AOP path'],
  ['Cáp chân sạc / đầu nối', 'Charging-port flex / connector'],
  ['Cảm biến áp suất', 'Pressure sensor'],
  ['Sạc không dây', 'Wireless charging assembly'],
  ['Pin và đường dữ liệu pin', 'Battery and battery-data path'],
  ['Cáp sạc', 'Charging flex'],
  ['Cáp cảm biến nhiệt của sạc không dây', 'Wireless charging temperature-sensor flex'],
  ['Cụm cuộn sạc không dây / cáp sạc lưng', 'Wireless charging coil / rear charging flex'],
  ['Cụm sạc không dây / cáp kính lưng', 'Wireless charging assembly / rear-glass flex'],
  ['Đường cảm biến', 'Sensor path'],
  ['Cáp sạc/cảm biến áp suất', 'Charging flex / pressure sensor'],
  ['Pin / đường dữ liệu pin', 'Battery / battery-data path'],
  ['Cụm sạc không dây / đầu nối bo', 'Wireless charging assembly / board connector'],
  ['Cảm biến la bàn/từ trường khu vực bo', 'Board-area compass / magnetic sensor'],
  ['Giao tiếp ngoại vi', 'Peripheral interface'],
  ['Viền main/liên tầng', 'Board edge / inter-layer connection'],
  ['Màn hình', 'Display'],
  ['Cáp cảm biến trước', 'Front sensor flex'],
  ['Socket/đường I2C', 'Connector / I2C path'],
  ['Hở main/đường i2c', 'Board connection / I2C path'],
  ['Cáp cổng sạc USB-C / cụm sạc', 'USB-C charging-port flex / charging assembly'],
  ['Cụm cảm biến trước / đầu nối', 'Front sensor assembly / connector'],
  ['Đường mic2', 'Microphone 2 path'],
  ['Cáp/socket màn hình', 'Display flex / connector'],
  ['Đường sochot', 'SoCHot path'],
  ['IC audio', 'Audio IC'],
  ['CPU', 'CPU'],
  ['Cáp loa trong', 'Earpiece flex'],
  ['Cụm sạc không dây', 'Wireless charging assembly'],
  ['Đường SMC', 'SMC path'],
  ['Cụm sạc không dây / cuộn sạc lưng', 'Wireless charging assembly / rear coil'],
  ['Cáp/ socket màn hình', 'Display flex / connector'],
  ['Đường giao tiếp', 'Interface path'],
  ['Socket/cáp màn hình', 'Display connector / flex'],
  ['Đường DCP', 'DCP path'],
  ['Socket màn hình', 'Display connector'],
  ['Cụm cáp chân sạc', 'Charging-port flex assembly'],
  ['Cáp cổng sạc USB-C', 'USB-C charging-port flex'],
  ['Đường AOP/I2C', 'AOP / I2C path'],
  ['Pin và giao tiếp dữ liệu pin', 'Battery and battery-data interface'],
  ['Micro trên cáp sạc', 'Microphone on charging flex'],
];

// Stock checks of the datasets, Vietnamese -> English, for steps in the English interface.
export const CHECK_TRANSLATIONS: ReadonlyMap<string, string> = new Map([
  [
    'Kiểm tra thực tế cáp, socket, chân tiếp xúc, nước/oxy hóa theo đúng model; xác nhận lịch sử sửa chữa.',
    'Inspect the model-compatible flex, sockets and contacts for damage or corrosion; confirm repair history.',
  ],
  [
    'Đối chiếu bằng linh kiện tốt tương thích khi phù hợp; giữ đủ các kết nối bắt buộc trước khi kiểm thử lại.',
    'Compare a compatible known-good assembly when appropriate; keep required connections in place before retesting.',
  ],
  ['Quan sát cáp cảm biến trước và vùng nối.', 'Inspect the front sensor flex and its connections.'],
  ['Quan sát cụm cáp sạc không dây và chân tiếp xúc.', 'Inspect the wireless charging flex and its contacts.'],
  ['Quan sát cổng USB-C, kết nối và dấu nước.', 'Inspect the USB-C port, its connections and signs of liquid exposure.'],
  [
    'Nếu loại trừ linh kiện ngoài chưa hết lỗi, đo kiểm đường nguồn/tín hiệu theo sơ đồ đúng model trước khi can thiệp main.',
    'If external components have been ruled out and the fault persists, measure the relevant power and signal paths using the correct model schematic before board intervention.',
  ],
]);

// Model identifier -> sensor-array values whose readings conflict for that model. While a
// report shows such a value, no part is named for it. No value is held at present.
export const HOLD_VALUES: Readonly<Record<string, readonly number[]>> = Object.freeze({});
