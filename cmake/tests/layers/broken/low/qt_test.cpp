#include <QtTest/QTest>
