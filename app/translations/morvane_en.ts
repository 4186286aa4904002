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
    <message>
        <source>Станция</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>Окно станции...</source>
        <translation>Station window...</translation>
    </message>
    <message>
        <source>Сохранить снимок</source>
        <translation>Save picture</translation>
    </message>
    <message>
        <source>Автосохранение</source>
        <translation>Save automatically</translation>
    </message>
    <message>
        <source>Открыть папку снимков</source>
        <translation>Open pictures folder</translation>
    </message>
    <message>
        <source>Спектр и водопад, 0 … 3000 Гц</source>
        <translation>Spectrum and waterfall, 0 … 3000 Hz</translation>
    </message>
    <message>
        <source>Приём</source>
        <translation>Reception</translation>
    </message>
    <message>
        <source>Автосохранение каждые</source>
        <translation>Save automatically every</translation>
    </message>
    <message>
        <source> с</source>
        <translation> s</translation>
    </message>
    <message>
        <source>Снимки</source>
        <translation>Pictures</translation>
    </message>
    <message>
        <source>Снимков: %1 в %2</source>
        <translation>Pictures: %1 in %2</translation>
    </message>
    <message>
        <source>Состояние</source>
        <translation>State</translation>
    </message>
    <message>
        <source>поиск</source>
        <translation>searching</translation>
    </message>
    <message>
        <source>приём выключен</source>
        <translation>receiver off</translation>
    </message>
    <message>
        <source>Снимок %1 не открыт: %2</source>
        <translation>Could not open the picture %1: %2</translation>
    </message>
    <message>
        <source>Папка снимков %1 не открыта: %2</source>
        <translation>Could not open the pictures folder %1: %2</translation>
    </message>
    <message>
        <source>нет программы xdg-open, которая передаёт файлы программам рабочего стола</source>
        <translation>there is no xdg-open, which hands files to the desktop&apos;s programs</translation>
    </message>
    <message>
        <source>на рабочем столе нет программы, которая его открывает</source>
        <translation>no program on the desktop opens it</translation>
    </message>
    <message>
        <source>В ЭФИРЕ</source>
        <translation>ON AIR</translation>
    </message>
    <message>
        <source>приём</source>
        <translation>receiving</translation>
    </message>
    <message>
        <source>Кадров с начала</source>
        <translation>Frames since start</translation>
    </message>
    <message>
        <source>Кадров этого приёма</source>
        <translation>Frames this reception</translation>
    </message>
    <message>
        <source>Синхро в последних кадрах</source>
        <translation>Syncs in the last frames</translation>
    </message>
    <message>
        <source>Уровень входа</source>
        <translation>Input level</translation>
    </message>
    <message>
        <source>Сигнал/шум</source>
        <translation>Signal/noise</translation>
    </message>
    <message>
        <source>Отстройка</source>
        <translation>Tone offset</translation>
    </message>
    <message>
        <source>Ошибка часов</source>
        <translation>Clock error</translation>
    </message>
    <message>
        <source>дБ</source>
        <translation>dB</translation>
    </message>
    <message>
        <source>Гц</source>
        <translation>Hz</translation>
    </message>
    <message>
        <source>Приёмник выключен, идёт передача: снимок не сохранён</source>
        <translation>The receiver is off while transmitting: no picture saved</translation>
    </message>
    <message>
        <source>Сохранён снимок %1</source>
        <translation>Saved %1</translation>
    </message>
    <message>
        <source>Настройки станции...</source>
        <translation>Station settings...</translation>
    </message>
    <message>
        <source>Последний снимок</source>
        <translation>Last picture</translation>
    </message>
    <message>
        <source>снимка ещё нет</source>
        <translation>no picture yet</translation>
    </message>
    <message>
        <source>Отправить этот снимок</source>
        <translation>Send this picture</translation>
    </message>
    <message>
        <source>Открыть</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Показать в папке</source>
        <translation>Show in folder</translation>
    </message>
    <message>
        <source>Копировать</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>Удалить</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Удалить снимок</source>
        <translation>Delete the picture</translation>
    </message>
    <message>
        <source>Удалить снимок %1?</source>
        <translation>Delete the picture %1?</translation>
    </message>
    <message>
        <source>Снимок %1 удалён</source>
        <translation>Deleted the picture %1</translation>
    </message>
    <message>
        <source>Снимок %1 не удалён: %2</source>
        <translation>Could not delete the picture %1: %2</translation>
    </message>
    <message>
        <source>МОЖЕТ БЫТЬ В ЭФИРЕ</source>
        <translation>MAY BE ON AIR</translation>
    </message>
</context>
<context>
    <name>morvane::PttTexts</name>
    <message>
        <source>rigctld на %1</source>
        <translation>rigctld at %1</translation>
    </message>
    <message>
        <source>%1 (модель Hamlib %2)</source>
        <translation>%1 (Hamlib model %2)</translation>
    </message>
    <message>
        <source>трансивер</source>
        <translation>rig</translation>
    </message>
    <message>
        <source> на %1</source>
        <translation> on %1</translation>
    </message>
    <message>
        <source> на скорости %1 бод</source>
        <translation> at %1 baud</translation>
    </message>
    <message>
        <source>не удаётся открыть порт PTT %1: %2</source>
        <translation>cannot open the PTT port %1: %2</translation>
    </message>
    <message>
        <source>нет такого устройства</source>
        <translation>no such device</translation>
    </message>
    <message>
        <source>нет доступа; последовательные порты принадлежат группе dialout: добавьте в неё своего пользователя (sudo usermod -aG dialout $USER) и войдите в систему снова</source>
        <translation>permission denied; serial ports belong to the &apos;dialout&apos; group: add your user to it (sudo usermod -aG dialout $USER) and log in again</translation>
    </message>
    <message>
        <source>это не последовательный порт</source>
        <translation>not a serial port</translation>
    </message>
    <message>
        <source>устройство занято (им владеет другая программа?)</source>
        <translation>the device is busy (another program has it?)</translation>
    </message>
    <message>
        <source>не удаётся открыть трансивер PTT %1: %2</source>
        <translation>cannot open the PTT rig %1: %2</translation>
    </message>
    <message>
        <source> (rigctld там запущен?)</source>
        <translation> (is rigctld running there?)</translation>
    </message>
    <message>
        <source>не удалось поднять RTS и DTR на %1 (у устройства нет линий модема?)</source>
        <translation>RTS and DTR could not be raised on %1 (a device without modem lines?)</translation>
    </message>
    <message>
        <source>не удалось опустить RTS и DTR на %1 (у устройства нет линий модема?)</source>
        <translation>RTS and DTR could not be dropped on %1 (a device without modem lines?)</translation>
    </message>
    <message>
        <source>трансивер PTT %1 отказался нажать ключ: %2</source>
        <translation>the PTT rig %1 refused to key: %2</translation>
    </message>
    <message>
        <source>трансивер PTT %1 не подтвердил нажатие ключа (ключ может быть нажат): %2</source>
        <translation>the PTT rig %1 did not confirm the key (it may be keyed): %2</translation>
    </message>
    <message>
        <source>трансивер PTT %1 не отпустил ключ: %2</source>
        <translation>the PTT rig %1 did not release: %2</translation>
    </message>
    <message>
        <source>в Hamlib нет модели трансивера %1</source>
        <translation>Hamlib has no rig model %1</translation>
    </message>
    <message>
        <source>трансивер не ответил за %1 с</source>
        <translation>the rig did not answer within %1 s</translation>
    </message>
    <message>
        <source>, ответа больше не ждём</source>
        <translation>, given up</translation>
    </message>
    <message>
        <source>трансивер перестал отвечать раньше, ответа больше не ждём</source>
        <translation>the rig stopped answering earlier and was given up</translation>
    </message>
    <message>
        <source>открытие прервано остановкой программы</source>
        <translation>stopped while opening</translation>
    </message>
    <message>
        <source>в этой программе нет ключа через CAT</source>
        <translation>no CAT keying in this program</translation>
    </message>
    <message>
        <source>ключ трансивера, возможно, ещё нажат: нет ответа на отпускание за %1 с</source>
        <translation>the rig may still be keyed: no answer to the release within %1 s</translation>
    </message>
    <message>
        <source> (соединений: %1)</source>
        <translation> on %1 connections</translation>
    </message>
    <message>
        <source>ключ трансивера, возможно, ещё нажат: %1</source>
        <translation>the rig may still be keyed: %1</translation>
    </message>
</context>
<context>
    <name>morvane::StationSettingsTexts</name>
    <message>
        <source>Настройки станции</source>
        <translation>Station settings</translation>
    </message>
    <message>
        <source>Звук</source>
        <translation>Sound</translation>
    </message>
    <message>
        <source>Вход звука</source>
        <translation>Sound input</translation>
    </message>
    <message>
        <source>Выход звука</source>
        <translation>Sound output</translation>
    </message>
    <message>
        <source>Уровень входа</source>
        <translation>Input level</translation>
    </message>
    <message>
        <source>Звуковая карта внутри программы (--loopback)</source>
        <translation>The sound card inside the program (--loopback)</translation>
    </message>
    <message>
        <source>Способ</source>
        <translation>Method</translation>
    </message>
    <message>
        <source>RTS и DTR последовательного порта</source>
        <translation>RTS and DTR of a serial port</translation>
    </message>
    <message>
        <source>CAT через Hamlib</source>
        <translation>CAT through Hamlib</translation>
    </message>
    <message>
        <source>CAT через rigctld по сети</source>
        <translation>CAT through rigctld on the network</translation>
    </message>
    <message>
        <source>Устройство</source>
        <translation>Device</translation>
    </message>
    <message>
        <source>Модель</source>
        <translation>Model</translation>
    </message>
    <message>
        <source>Скорость, бод</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>по модели</source>
        <translation>the model&apos;s own</translation>
    </message>
    <message>
        <source>Хост</source>
        <translation>Host</translation>
    </message>
    <message>
        <source>Порт</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Задержка от PTT до звука, мс</source>
        <translation>Delay from PTT to the sound, ms</translation>
    </message>
    <message>
        <source>Проверить PTT</source>
        <translation>Test PTT</translation>
    </message>
    <message>
        <source>Станция</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>Позывной</source>
        <translation>Call sign</translation>
    </message>
    <message>
        <source>Позывной на передаваемом снимке</source>
        <translation>Call sign on the sent picture</translation>
    </message>
    <message>
        <source>Приём</source>
        <translation>Reception</translation>
    </message>
    <message>
        <source>Приёмник</source>
        <translation>Receiver</translation>
    </message>
    <message>
        <source>точный (exact)</source>
        <translation>exact</translation>
    </message>
    <message>
        <source>улучшенный (enhanced)</source>
        <translation>enhanced</translation>
    </message>
    <message>
        <source>Усреднять кадров</source>
        <translation>Frames averaged</translation>
    </message>
    <message>
        <source>Приёмник сменится при следующем запуске программы.</source>
        <translation>The receiver changes at the next start of the program.</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Порог записи</source>
        <translation>Squelch for saving</translation>
    </message>
    <message>
        <source>Автосохранение только при отношении сигнал/шум в полосе снимка не ниже порога (шум и речь дают меньше 0 дБ, снимок при 10 дБ — около 10)</source>
        <translation>Pictures are saved automatically only while the signal-to-noise ratio in the picture&apos;s band is at least this (noise and speech read below 0 dB, a picture at 10 dB about 10)</translation>
    </message>
    <message>
        <source>CW ID</source>
        <translation>CW ID</translation>
    </message>
    <message>
        <source>Выключение передачи сначала передаёт позывной телеграфом, затем отпускает PTT</source>
        <translation>Switching TX off first sends the call sign in Morse, then releases PTT</translation>
    </message>
    <message>
        <source>Скорость телеграфа, слов в минуту</source>
        <translation>Morse speed, words a minute</translation>
    </message>
    <message>
        <source>Тон телеграфа, Гц</source>
        <translation>Morse tone, Hz</translation>
    </message>
    <message>
        <source>Текст на передаваемом снимке</source>
        <translation>Text on the sent picture</translation>
    </message>
    <message>
        <source>%call — позывной, %time — время UTC (ЧЧ:ММ), %date — дата UTC, остальное как написано; пусто — только позывной, если он отмечен выше</source>
        <translation>%call the call sign, %time the UTC time (HH:MM), %date the UTC date, anything else as written; empty: the call sign alone when ticked above</translation>
    </message>
    <message>
        <source>Угол текста</source>
        <translation>Corner of the text</translation>
    </message>
    <message>
        <source>нижний левый</source>
        <translation>lower left</translation>
    </message>
    <message>
        <source>нижний правый</source>
        <translation>lower right</translation>
    </message>
    <message>
        <source>верхний левый</source>
        <translation>upper left</translation>
    </message>
    <message>
        <source>верхний правый</source>
        <translation>upper right</translation>
    </message>
    <message>
        <source>ключ нажат…</source>
        <translation>keying…</translation>
    </message>
    <message>
        <source>Недоступно во время передачи: ключом управляет передатчик</source>
        <translation>Not available during TX: the transmitter holds the PTT</translation>
    </message>
    <message>
        <source>PTT %1: ключ нажат на 1 с и отпущен</source>
        <translation>PTT %1: keyed for 1 s, then released</translation>
    </message>
    <message>
        <source>Брокер MQTT</source>
        <translation>MQTT broker</translation>
    </message>
    <message>
        <source>mqtt://ХОСТ[:ПОРТ] или mqtts://ХОСТ[:ПОРТ]; пусто — снимки и состояние не публикуются</source>
        <translation>mqtt://HOST[:PORT] or mqtts://HOST[:PORT]; empty: the pictures and the status are not published</translation>
    </message>
    <message>
        <source>Файл с именем и паролем</source>
        <translation>User name and password file</translation>
    </message>
    <message>
        <source>Одна строка ИМЯ:ПАРОЛЬ в файле, который читает только владелец; пусто — без пароля</source>
        <translation>One line USER:PASSWORD in a file only its owner can read; empty: no password</translation>
    </message>
    <message>
        <source>Файл сертификатов CA</source>
        <translation>CA certificates file</translation>
    </message>
    <message>
        <source>Для mqtts://; пусто — сертификаты системы</source>
        <translation>For mqtts://; empty: the system&apos;s certificates</translation>
    </message>
    <message>
        <source>Публикация сменится при следующем запуске программы.</source>
        <translation>Publishing changes at the next start of the program.</translation>
    </message>
</context>
</TS>
