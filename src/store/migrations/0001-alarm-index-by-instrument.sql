-- Alarm history searched by instrument: the alarm rows of the matching
-- instruments, counted and paged without visiting any other alarm row. On a
-- year of history this takes a few seconds once.
CREATE INDEX his_data_alarm_product_time ON his_data (product_id, time)
    WHERE (percent_status NOT IN (0, 4) OR pressure_status NOT IN (0, 4));
