-- Tables and indexes of bin/data.db. The program never creates or alters a
-- table; this file is the only place the layout is defined.
-- Numeric columns carry int2/int4/int8/real/float, text columns varchar: the
-- row writers bind values by these declared type names.

CREATE TABLE realtime_data (
    product_id                varchar PRIMARY KEY NOT NULL,
    device_name               varchar,
    vessol_no                 varchar,
    product_version           varchar,
    -- latest telemetry and its evaluation
    percent                   real,
    pressure                  real,
    temperature               real,
    signal                    int4,
    liquid_height             int4,
    percent_status            int4,
    pressure_status           int4,
    temperature_status        int4,
    quality                   real,
    quality_status            int4,
    maxneedkg                 real,
    pressure_confirm          int4,
    temperature_confirm       int4,
    percent_confirm           int4,
    up_numbers                int4,
    create_time               int8,
    update_time               int8,
    -- the rest of the latest report, kept for inspection
    l_sensor_type             int4,
    l_sensor_val              real,
    acceleration_xyz          varchar,
    cnt                       int4,
    lng                       varchar,
    lat                       varchar,
    speed                     real,
    time                      int8,
    -- instrument parameters, one column per uri of the parameter table
    motion_switch             int4,
    motion_alarm              int4,
    capacitance_stand         varchar,
    instrument_capacitance    real,
    diffpressure_stand        real,
    diffpressure_d3           varchar,
    userips                   varchar,
    myips                     varchar,
    alarm_interval            int4,
    config_quendry            varchar,
    mshow_unit                int4,
    liquid_low_alarm          int4,
    liquid_filter             int4,
    liquid_alarm              varchar,
    liquid_senor_character    int4,
    senor_sampling_period     int4,
    media                     int4,
    user_density              real,
    relative_permittivity     real,
    pressure_stand            varchar,
    pressure_stand_full       real,
    pressure_alarm            varchar,
    sampling_period           int4,
    pressure_stand_middle     real,
    pressure_mode             int4,
    out_pressure_stand        varchar,
    out_pressure_stand_full   real,
    out_pressure_stand_middle real,
    out_pressure_alarm        varchar,
    dataup_interval           int4,
    report_punctually         int4,
    version                   varchar,
    usermenu_pwd              int4,
    makermenu_pwd             int4,
    temperature_sensor        int4,
    temperature_stand         varchar,
    temperature_alarm         varchar,
    vessel_type               int4,
    nominal_volume            int4,
    vessel_diameter           int4,
    work_mode                 int4,
    gps_switch                int4,
    myip_switch               int4,
    sys_switch                int4,
    psensor_type              int4,
    gps_interval              int4,
    sim_type                  int4,
    ccid                      varchar,
    comm_firmware_version     varchar,
    imei                      varchar
);

CREATE TABLE his_data (
    product_id         varchar,
    time               int8,
    create_time        int8,
    percent            real,
    percent_status     int4,
    quality            real,
    quality_status     int4,
    pressure           real,
    pressure_status    int4,
    temperature        real,
    temperature_status int4,
    liquid_height      int4,
    acceleration_xyz   varchar,
    cnt                int4,
    lng                varchar,
    lat                varchar,
    speed              real,
    signal             int4
);

-- Device history: one instrument, a time window, newest first.
CREATE INDEX his_data_product_time ON his_data (product_id, time);
-- Time-window reads over all instruments.
CREATE INDEX his_data_time ON his_data (time);
-- Alarm history: only the rows with an abnormal level or pressure status. The
-- alarm query repeats this condition word for word so the planner can use it.
CREATE INDEX his_data_alarm_time ON his_data (time)
    WHERE (percent_status NOT IN (0, 4) OR pressure_status NOT IN (0, 4));
-- Alarm history searched by instrument: the alarm rows of the matching
-- instruments, counted and paged without visiting any other alarm row.
CREATE INDEX his_data_alarm_product_time ON his_data (product_id, time)
    WHERE (percent_status NOT IN (0, 4) OR pressure_status NOT IN (0, 4));

CREATE TABLE device_config_log (
    id          INTEGER PRIMARY KEY AUTOINCREMENT,
    cloud_id    int8 NOT NULL DEFAULT 0,
    product_id  varchar,
    uri         varchar,
    col_name    varchar,
    val         varchar,
    status      varchar,
    create_time int8,
    end_time    int8,
    creator_id  int4,
    old_val     varchar,  -- the instrument's value when the change was queued
    sent_time   int8      -- first handed to the instrument in a reply
);

-- The cloud repeats its entries: a second row with the same cloud identifier
-- is rejected (and skipped by INSERT OR IGNORE); local entries (cloud_id 0)
-- are never rejected.
CREATE UNIQUE INDEX device_config_log_cloud_id ON device_config_log (cloud_id)
    WHERE cloud_id > 0;
-- Pending entries of one instrument (downlink, matching, console lists).
CREATE INDEX device_config_log_pending ON device_config_log (product_id, status, end_time);

CREATE TABLE device_auto_log (
    product_id  varchar,
    uri         varchar,
    val         varchar,
    create_time int8
);

CREATE TABLE rowdata_send (
    id          INTEGER PRIMARY KEY AUTOINCREMENT,
    content     varchar,
    is_send     varchar,
    create_time int8,
    send_time   int8,
    res         varchar
);

CREATE TABLE sysinfo_coap (
    uri         varchar NOT NULL UNIQUE,
    pack_code   varchar,
    col_name    varchar,
    col_type    varchar,
    info        varchar,
    content     varchar,
    default_val varchar,
    param_type  varchar,
    is_show     int4,
    sort        int4,
    class_name  varchar
);

CREATE TABLE test2_data (
    content varchar,
    time    int8
);

CREATE TABLE device_position (
    vessol_no       varchar,
    boat_positio_no varchar,
    create_time     int8
);

-- One row per alarm: a quantity of a tank (or the gateway link) from the
-- report that made it abnormal until its status changed again.
CREATE TABLE alarm_event (
    id           INTEGER PRIMARY KEY AUTOINCREMENT,
    product_id   varchar NOT NULL,  -- '' for the gateway
    quantity     varchar NOT NULL,  -- level, pressure, temperature, offline, gateway
    status       int4,              -- the status code; null for offline and gateway
    value        real,              -- the reported value (offline: seconds since the last report)
    alarm_limit  varchar,           -- the limit pair in force (offline: the threshold in seconds)
    raised_time  int8 NOT NULL,
    ack_time     int8,              -- "忽略" in the alarm pop-up
    close_time   int8,              -- "关闭" in the alarm pop-up
    cleared_time int8               -- the status left this alarm's code
);

-- Journal pages: newest first, optionally one tank.
CREATE INDEX alarm_event_raised ON alarm_event (raised_time, cleared_time);
CREATE INDEX alarm_event_product_raised ON alarm_event (product_id, raised_time, cleared_time);
-- The open alarms of a tank: read with every report, and the "未恢复" filter.
CREATE INDEX alarm_event_open ON alarm_event (product_id, quantity)
    WHERE cleared_time IS NULL;

-- The configuration log keeps the value in force when a change was queued,
-- whoever queued it (this PC or the cloud).
CREATE TRIGGER device_config_log_old_val AFTER INSERT ON device_config_log
WHEN NEW.old_val IS NULL
BEGIN
    UPDATE device_config_log SET old_val = (
        SELECT CASE NEW.col_name
            WHEN 'motion_switch' THEN motion_switch
            WHEN 'motion_alarm' THEN motion_alarm
            WHEN 'capacitance_stand' THEN capacitance_stand
            WHEN 'instrument_capacitance' THEN instrument_capacitance
            WHEN 'diffpressure_stand' THEN diffpressure_stand
            WHEN 'diffpressure_d3' THEN diffpressure_d3
            WHEN 'userips' THEN userips
            WHEN 'myips' THEN myips
            WHEN 'alarm_interval' THEN alarm_interval
            WHEN 'config_quendry' THEN config_quendry
            WHEN 'mshow_unit' THEN mshow_unit
            WHEN 'liquid_low_alarm' THEN liquid_low_alarm
            WHEN 'liquid_filter' THEN liquid_filter
            WHEN 'liquid_alarm' THEN liquid_alarm
            WHEN 'liquid_senor_character' THEN liquid_senor_character
            WHEN 'senor_sampling_period' THEN senor_sampling_period
            WHEN 'media' THEN media
            WHEN 'user_density' THEN user_density
            WHEN 'relative_permittivity' THEN relative_permittivity
            WHEN 'pressure_stand' THEN pressure_stand
            WHEN 'pressure_stand_full' THEN pressure_stand_full
            WHEN 'pressure_alarm' THEN pressure_alarm
            WHEN 'sampling_period' THEN sampling_period
            WHEN 'pressure_stand_middle' THEN pressure_stand_middle
            WHEN 'pressure_mode' THEN pressure_mode
            WHEN 'out_pressure_stand' THEN out_pressure_stand
            WHEN 'out_pressure_stand_full' THEN out_pressure_stand_full
            WHEN 'out_pressure_stand_middle' THEN out_pressure_stand_middle
            WHEN 'out_pressure_alarm' THEN out_pressure_alarm
            WHEN 'dataup_interval' THEN dataup_interval
            WHEN 'report_punctually' THEN report_punctually
            WHEN 'version' THEN version
            WHEN 'usermenu_pwd' THEN usermenu_pwd
            WHEN 'makermenu_pwd' THEN makermenu_pwd
            WHEN 'temperature_sensor' THEN temperature_sensor
            WHEN 'temperature_stand' THEN temperature_stand
            WHEN 'temperature_alarm' THEN temperature_alarm
            WHEN 'vessel_type' THEN vessel_type
            WHEN 'nominal_volume' THEN nominal_volume
            WHEN 'vessel_diameter' THEN vessel_diameter
            WHEN 'work_mode' THEN work_mode
            WHEN 'gps_switch' THEN gps_switch
            WHEN 'myip_switch' THEN myip_switch
            WHEN 'sys_switch' THEN sys_switch
            WHEN 'psensor_type' THEN psensor_type
            WHEN 'gps_interval' THEN gps_interval
            WHEN 'sim_type' THEN sim_type
            WHEN 'ccid' THEN ccid
            WHEN 'comm_firmware_version' THEN comm_firmware_version
            WHEN 'imei' THEN imei
        END FROM realtime_data WHERE product_id = NEW.product_id)
    WHERE id = NEW.id;
END;
