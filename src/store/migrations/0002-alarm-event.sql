-- The alarm journal (alarm_event) and the audit columns of the configuration
-- log: the value in force when a change was queued, and when it was first sent.
ALTER TABLE device_config_log ADD COLUMN old_val varchar;
ALTER TABLE device_config_log ADD COLUMN sent_time int8;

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
