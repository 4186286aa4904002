<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>morvane</name>
    <message>
        <source>&amp;Файл</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>Выход</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>Установки</source>
        <translation>&amp;Settings</translation>
    </message>
    <message>
        <source>&amp;Контроль</source>
        <translation>&amp;Preview</translation>
    </message>
    <message>
        <source>Видео &amp;Формат...</source>
        <translation>Video &amp;Format...</translation>
    </message>
    <message>
        <source>Видео &amp;Установки...</source>
        <translation>Video &amp;Source...</translation>
    </message>
    <message>
        <source>Видео &amp;Дисплей...</source>
        <translation>Video &amp;Display...</translation>
    </message>
    <message>
        <source>РТТ порт</source>
        <translation>PTT port</translation>
    </message>
    <message>
        <source>нет</source>
        <translation>none</translation>
    </message>
    <message>
        <source>Ч/Б тест</source>
        <translation>B/W test</translation>
    </message>
    <message>
        <source>RX установки</source>
        <translation>RX settings</translation>
    </message>
    <message>
        <source>RX-TX управление</source>
        <translation>RX-TX control</translation>
    </message>
    <message>
        <source>&amp;Инфо</source>
        <translation>&amp;Info</translation>
    </message>
    <message>
        <source>О программе...</source>
        <translation>About...</translation>
    </message>
    <message>
        <source>Яркость &amp; Контраст </source>
        <translation>Brightness &amp; Contrast </translation>
    </message>
    <message>
        <source>Применить</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>Контраст</source>
        <translation>Contrast</translation>
    </message>
    <message>
        <source>Яркость</source>
        <translation>Brightness</translation>
    </message>
    <message>
        <source>Синхро</source>
        <translation>Sync</translation>
    </message>
</context>
</TS>
