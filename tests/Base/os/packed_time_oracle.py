"""File times of packed guild times, from the calendar: each input line is a
packed time (low 16 bits days since 1 January 1900, high 16 bits the minute
of the day); each output line the 100-ns intervals since 1 January 1601 and
the date as year-month-day hour:minute."""
import datetime
import sys

EPOCH = datetime.datetime(1601, 1, 1)
for line in sys.stdin:
    packed = int(line)
    when = datetime.datetime(1900, 1, 1) + datetime.timedelta(days=packed & 0xFFFF, minutes=packed >> 16)
    print((when - EPOCH) // datetime.timedelta(microseconds=1) * 10, when.strftime('%Y-%m-%d %H:%M'))
