// The fixed tables of the technician plan: the English names of the part labels the
// datasets use, the English forms of the stock inspection checks, and the sensor values
// held back per model because their readings conflict.

// Vietnamese part label (lower case) -> English name.
export const LABEL_TRANSLATIONS: ReadonlyMap<string, string> = new Map([
  ['cụm cáp sạc', 'Charging flex assembly'],
  ['socket pin main', 'Board-side battery connector'],
  ['mic 2 trên cụm cáp sạc', 'Microphone 2 on charging flex'],
  ['cảm biến tiệm cận', 'Proximity sensor'],
  ['la bàn', 'Compass sensor'],
  ['socket cảm biến', 'Sensor connector'],
  ['cáp nút nguồn', 'Power-button flex'],
  ['cụm micro sau / cáp nút nguồn / flash', 'Rear microphone / power-button / flash flex'],
  ['viền main/tiếp xúc', 'Board edge / contacts'],
  ['pin', 'Battery'],
  ['socket pin phía pin', 'Battery-side connector'],
  ['cảm biến áp suất trên cáp sạc', 'Pressure sensor on charging flex'],
  ['cục rung taptic engine', 'Taptic Engine'],
  ['đường i2c', 'I2C path'],
  ['cụm cảm biến', 'Sensor assembly'],
  ['cụm sạc', 'Charging assembly'],
  ['đường aop', 'AOP path'],
  ['cáp chân sạc / đầu nối', 'Charging-port flex / connector'],
  ['cảm biến áp suất', 'Pressure sensor'],
  ['sạc không dây', 'Wireless charging assembly'],
  ['pin và đường dữ liệu pin', 'Battery and battery-data path'],
  ['cáp sạc', 'Charging flex'],
  ['cáp cảm biến nhiệt của sạc không dây', 'Wireless charging temperature-sensor flex'],
  ['cụm cuộn sạc không dây / cáp sạc lưng', 'Wireless charging coil / rear charging flex'],
  ['cụm sạc không dây / cáp kính lưng', 'Wireless charging assembly / rear-glass flex'],
  ['đường cảm biến', 'Sensor path'],
  ['cáp sạc/cảm biến áp suất', 'Charging flex / pressure sensor'],
  ['pin / đường dữ liệu pin', 'Battery / battery-data path'],
  ['cụm sạc không dây / đầu nối bo', 'Wireless charging assembly / board connector'],
  ['cảm biến la bàn/từ trường khu vực bo', 'Board-area compass / magnetic sensor'],
  ['giao tiếp ngoại vi', 'Peripheral interface'],
  ['viền main/liên tầng', 'Board edge / inter-layer connection'],
  ['màn hình', 'Display'],
  ['cáp cảm biến trước', 'Front sensor flex'],
  ['socket/đường i2c', 'Connector / I2C path'],
  ['hở main/đường i2c', 'Board connection / I2C path'],
  ['cáp cổng sạc usb-c / cụm sạc', 'USB-C charging-port flex / charging assembly'],
  ['cụm cảm biến trước / đầu nối', 'Front sensor assembly / connector'],
  ['đường mic2', 'Microphone 2 path'],
  ['cáp/socket màn hình', 'Display flex / connector'],
  ['đường sochot', 'SoCHot path'],
  ['ic audio', 'Audio IC'],
  ['cpu', 'CPU'],
  ['cáp loa trong', 'Earpiece flex'],
  ['cụm sạc không dây', 'Wireless charging assembly'],
  ['đường smc', 'SMC path'],
  ['cụm sạc không dây / cuộn sạc lưng', 'Wireless charging assembly / rear coil'],
  ['cáp/ socket màn hình', 'Display flex / connector'],
  ['đường giao tiếp', 'Interface path'],
  ['socket/cáp màn hình', 'Display connector / flex'],
  ['đường dcp', 'DCP path'],
  ['socket màn hình', 'Display connector'],
  ['cụm cáp chân sạc', 'Charging-port flex assembly'],
  ['cáp cổng sạc usb-c', 'USB-C charging-port flex'],
  ['đường aop/i2c', 'AOP / I2C path'],
  ['pin và giao tiếp dữ liệu pin', 'Battery and battery-data interface'],
  ['micro trên cáp sạc', 'Microphone on charging flex'],
]);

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
