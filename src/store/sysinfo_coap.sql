-- Parameter definitions installed with bin/data.db: one row per protocol
-- parameter plus the restart command (uri 01).
--   pack_code   B/H/I/f: single value sent as unsigned 8/16/32-bit or float,
--               the width in which the instrument reports it; other codes name
--               the uri's own layout (3f = three floats, 2B = two bytes,
--               s = text, 27s = text of at most 27 bytes) and are packed by
--               uri; they are the downlink codes of the parameter table in
--               src/core/settings.h.
--   default_val options of choice parameters {key: 'label', ...} with keys
--               0, 1, 2, ...; for sys_switch {'label': bit, ...}.
--   param_type  配置 (settings) and 固定 (calibration) rows are shown on the
--               configuration page; 信息 rows are read-only instrument data.
--   is_show     0 hides a row: menu passwords are not put on screen, and
--               parameters the instrument never reports stay off the page.
-- The configuration page lays the last two rows out taller: the five-point
-- calibration and the switch group sort last.

INSERT INTO sysinfo_coap (uri, pack_code, col_name, col_type, info, content, default_val, param_type, is_show, sort, class_name) VALUES
-- reporting
('s0',  'H',  'dataup_interval',           'int',     '数据上报间隔',       '仪表上报一次数据的间隔, 页面以分钟显示和输入 (仪表内以秒存储, 0~65535 秒)', NULL, '配置', 1, 10, 'report'),
('s1',  'B',  'report_punctually',         'int',     '整点上报',           '开启后仪表在整点额外上报一次数据', '{0: ''关闭'', 1: ''开启''}', '配置', 1, 20, 'report'),
('k0',  'H',  'alarm_interval',            'int',     '报警上报间隔',       '报警状态下的上报间隔, 单位秒 (0~65535)', NULL, '配置', 1, 30, 'report'),
-- medium and vessel
('m0',  'B',  'media',                     'int',     '储存介质',           '罐内介质, 决定计算质量所用的密度; 6 及以上使用自定义密度', '{0: ''LNG 液化天然气'', 1: ''N2 液氮'', 2: ''Ar 液氩'', 3: ''O2 液氧'', 4: ''CO2 二氧化碳'', 5: ''N2O 氧化亚氮'', 6: ''User 自定义'', 7: ''H2 液氢'', 8: ''CNG 压缩天然气'', 9: ''LPG 液化石油气''}', '配置', 1, 40, 'vessel'),
('m1',  'f',  'user_density',              'float',   '自定义介质密度',     '介质代码 6 及以上使用的密度, 单位 kg/L, 例如 0.8', NULL, '配置', 1, 50, 'vessel'),
('v0',  'B',  'vessel_type',               'int',     '储罐形式',           '储罐的安装形式, 影响液位与容积的换算', '{0: ''立式储罐'', 1: ''卧式储罐''}', '配置', 1, 60, 'vessel'),
('v1',  'I',  'nominal_volume',            'int',     '储罐公称容积',       '储罐公称容积, 单位 L (整数)', NULL, '配置', 1, 70, 'vessel'),
('v2',  'I',  'vessel_diameter',           'int',     '储罐内径',           '储罐内径, 单位 mm (整数)', NULL, '配置', 1, 80, 'vessel'),
-- alarm limits
('l6',  '2B', 'liquid_alarm',              'varchar', '液位报警限',         '低限,高限, 单位 %, 整数, 英文逗号分隔, 例如 10,90', NULL, '配置', 1, 90, 'alarm'),
('p4',  '2f', 'pressure_alarm',            'varchar', '压力报警限',         '低限,高限, 单位 MPa, 英文逗号分隔, 例如 0.2,1.6; 低限 0 关闭低压报警', NULL, '配置', 1, 100, 'alarm'),
('t4',  '2h', 'temperature_alarm',         'varchar', '温度报警限',         '低限,高限, 单位 ℃, 整数, 英文逗号分隔, 例如 -196,60', NULL, '配置', 1, 110, 'alarm'),
('p13', '2f', 'out_pressure_alarm',        'varchar', '外接压力报警限',     '外接压力传感器的低限,高限, 单位 MPa, 例如 0.2,1.6', NULL, '配置', 1, 120, 'alarm'),
('l3',  'B',  'liquid_low_alarm',          'int',     '低液位报警值',       '单独的低液位报警值, 单位 % (仪表不回报此参数)', NULL, '配置', 0, 130, 'alarm'),
-- level measurement
('l7',  'B',  'liquid_senor_character',    'int',     '液位传感器类型',     '液位测量原理', '{0: ''差压式'', 1: ''电容式'', 2: ''干簧管式 (2 型)'', 3: ''干簧管式 (3 型)'', 4: ''干簧管式 (4 型)''}', '配置', 1, 140, 'level'),
('l2',  'B',  'mshow_unit',                'int',     '液位显示单位',       '仪表屏幕上液位的显示单位', '{0: ''百分比 %'', 1: ''液位高度 mm'', 2: ''体积 m³'', 3: ''质量 kg''}', '配置', 1, 150, 'level'),
('l5',  'B',  'liquid_filter',             'int',     '液位滤波等级',       '液位读数的平滑程度, 0 不滤波, 数值越大越平稳 (0~255)', NULL, '配置', 1, 160, 'level'),
('l8',  'B',  'senor_sampling_period',     'int',     '液位采样周期',       '液位传感器的采样周期, 单位秒 (0~255)', NULL, '配置', 1, 170, 'level'),
-- pressure measurement
('s9',  'B',  'psensor_type',              'int',     '压力传感器量程',     '压力传感器型号; 自定义量程时使用压力满量程参数', '{0: ''0~1.7 MPa'', 1: ''0~35 MPa'', 2: ''0~3.5 MPa'', 3: ''自定义量程''}', '配置', 1, 180, 'pressure'),
('p3',  'f',  'pressure_stand_full',       'float',   '压力满量程',         '压力传感器满量程, 单位 MPa, 例如 1.6', NULL, '配置', 1, 190, 'pressure'),
('p8',  'B',  'pressure_mode',             'int',     '压力测量方式',       '压力值的参考方式', '{0: ''表压'', 1: ''绝压''}', '配置', 1, 200, 'pressure'),
('p5',  'B',  'sampling_period',           'int',     '压力采样周期',       '压力传感器的采样周期, 单位秒 (0~255)', NULL, '配置', 1, 210, 'pressure'),
-- temperature measurement
('t1',  'B',  'temperature_sensor',        'int',     '温度传感器类型',     '所接铂电阻的型号', '{0: ''PT500'', 1: ''PT1000''}', '配置', 1, 220, 'temperature'),
-- motion, position and communication
('a0',  'B',  'motion_switch',             'int',     '移动检测',           '开启后仪表检测储罐的移动与倾斜', '{0: ''关闭'', 1: ''开启''}', '配置', 1, 230, 'motion'),
('a1',  'B',  'motion_alarm',              'int',     '移动报警阈值',       '触发移动报警的加速度阈值, 数值越小越灵敏 (0~255)', NULL, '配置', 1, 240, 'motion'),
('w7',  'B',  'gps_switch',                'int',     '定位开关',           '开启后仪表上报经纬度', '{0: ''关闭'', 1: ''开启''}', '配置', 1, 250, 'position'),
('g1',  'B',  'gps_interval',              'int',     '定位间隔',           '两次定位之间的间隔, 单位分钟 (0~255)', NULL, '配置', 1, 260, 'position'),
('w4',  'B',  'work_mode',                 'int',     '工作模式',           '仪表的供电与通讯方式', '{0: ''常规模式'', 1: ''低功耗模式'', 2: ''常供电模式''}', '配置', 1, 270, 'comm'),
('g4',  'B',  'sim_type',                  'int',     'SIM 卡运营商',       '通讯模块所用 SIM 卡的运营商', '{0: ''中国移动'', 1: ''中国联通'', 2: ''中国电信''}', '配置', 1, 280, 'comm'),
('w8',  'B',  'myip_switch',               'int',     '自定义服务器开关',   '开启后仪表同时向自定义服务器上报', '{0: ''关闭'', 1: ''开启''}', '配置', 1, 290, 'comm'),
('i1',  's',  'myips',                     'varchar', '自定义服务器地址',   '自定义服务器的地址与端口, 例如 192.168.1.10:5683', NULL, '配置', 1, 300, 'comm'),
('i0',  's',  'userips',                   'varchar', '用户服务器地址',     '用户服务器的地址与端口, 例如 192.168.1.20:5683; 仪表以结果 1 确认', NULL, '配置', 1, 310, 'comm'),
('k1',  '27s', 'config_quendry',           'varchar', '配置查询',           '下发给仪表的查询文本, 最多 27 字节', NULL, '配置', 0, 320, 'comm'),
('s5',  'H',  'usermenu_pwd',              'int',     '用户菜单密码',       '仪表用户菜单的数字密码 (不在页面显示)', NULL, '配置', 0, 330, 'security'),
('s6',  'H',  'makermenu_pwd',             'int',     '厂家菜单密码',       '仪表厂家菜单的数字密码 (不在页面显示)', NULL, '配置', 0, 340, 'security'),
-- calibration
('p2',  '3H', 'pressure_stand',            'varchar', '压力标定值',         '零点,中点,满点 的传感器读数, 整数 (0~65535), 例如 400,2000,3600', NULL, '固定', 1, 400, 'calibration'),
('p6',  'f',  'pressure_stand_middle',     'float',   '压力标定中点',       '标定中点对应的压力, 单位 MPa', NULL, '固定', 1, 410, 'calibration'),
('p10', '3H', 'out_pressure_stand',        'varchar', '外接压力标定值',     '外接压力传感器 零点,中点,满点 的读数, 整数 (0~65535)', NULL, '固定', 1, 420, 'calibration'),
('p11', 'f',  'out_pressure_stand_full',   'float',   '外接压力满量程',     '外接压力传感器满量程, 单位 MPa', NULL, '固定', 1, 430, 'calibration'),
('p12', 'f',  'out_pressure_stand_middle', 'float',   '外接压力标定中点',   '外接压力传感器标定中点对应的压力, 单位 MPa', NULL, '固定', 1, 440, 'calibration'),
('t2',  '4H', 'temperature_stand',         'varchar', '温度标定值',         'PT500 零点,PT500 满点,PT1000 零点,PT1000 满点 的读数, 整数 (0~65535)', NULL, '固定', 1, 450, 'calibration'),
('c1',  '3f', 'capacitance_stand',         'varchar', '电容标定值',         '零点,满点,附加值, 单位 pF, 英文逗号分隔, 例如 12.3,456.8,1.0', NULL, '固定', 1, 460, 'calibration'),
('c2',  'f',  'instrument_capacitance',    'float',   '仪表电容',           '仪表自身的电容, 单位 pF', NULL, '固定', 1, 470, 'calibration'),
('m2',  'f',  'relative_permittivity',     'float',   '相对介电常数',       '介质的相对介电常数, 电容式液位计使用, 例如 1.7', NULL, '固定', 1, 480, 'calibration'),
('d2',  'f',  'diffpressure_stand',        'int',     '差压满量程',         '差压式液位传感器满量程, 单位 kPa', NULL, '固定', 1, 490, 'calibration'),
-- instrument information, reported and never configured
('s4',  's',  'version',                   'varchar', '仪表软件版本',       '仪表上报的软件版本', NULL, '信息', 1, 600, 'info'),
('w0',  's',  'imei',                      'varchar', '通讯模块 IMEI',      '通讯模块的 IMEI 号', NULL, '信息', 1, 610, 'info'),
('w1',  's',  'comm_firmware_version',     'varchar', '通讯模块固件版本',   '通讯模块的固件版本', NULL, '信息', 1, 620, 'info'),
('w2',  's',  'ccid',                      'varchar', 'SIM 卡 CCID',        'SIM 卡的 CCID 号', NULL, '信息', 1, 630, 'info'),
-- command, five-point calibration and switch group last
('01',  NULL, 'restart',                   'varchar', '仪表重启',           '下发后仪表在下一次上报时重新启动, 只发送一次', NULL, '配置', 1, 980, 'command'),
('d3',  '5f', 'diffpressure_d3',           'varchar', '差压多点标定',       '0,1/4,1/2,3/4,满 五个点的差压值, 英文逗号分隔', NULL, '固定', 1, 990, 'calibration'),
('s8',  'I',  'sys_switch',                'int',     '系统功能开关',       '勾选的功能开启; 数值为所选各项之和', '{''液位报警'': 1, ''压力报警'': 2, ''温度报警'': 4, ''移动报警'': 8, ''声光报警'': 16, ''屏幕常亮'': 32, ''蓝牙'': 64, ''数据加密'': 128}', '配置', 1, 1000, 'switch');
