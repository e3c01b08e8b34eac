<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>AcknowledgementDialog</name>
    <message>
        <source>Acknowledging Usage of Tivore</source>
        <translation>Nennung der Verwendung von Tivore</translation>
    </message>
    <message>
        <source>English</source>
        <comment>ACK_LANG</comment>
        <translation>Englisch</translation>
    </message>
    <message>
        <source>German</source>
        <comment>ACK_LANG</comment>
        <translation>Deutsch</translation>
    </message>
    <message>
        <source>French</source>
        <comment>ACK_LANG</comment>
        <translation>Französisch</translation>
    </message>
    <message>
        <source>Acknowledge having used Tivore for your study in a</source>
        <translation>Nennen Sie die Verwendung von Tivore für Ihre Studie in einer</translation>
    </message>
    <message>
        <source>publication by including a remark analogous to the following.</source>
        <translation>Veröffentlichung mit einem Hinweis nach folgendem Muster.</translation>
    </message>
    <message>
        <source>language unavailable</source>
        <translation>Sprache nicht verfügbar</translation>
    </message>
</context>
<context>
    <name>DistributionCorrectingSliceEdgePointExtractor</name>
    <message>
        <source>distribution corrected edge points in %1</source>
        <translation>verteilungskorrigierte Kantenpunkte in %1</translation>
    </message>
</context>
<context>
    <name>EdgePointExtractor</name>
    <message>
        <source>edge points in %1</source>
        <translation>Kantenpunkte in %1</translation>
    </message>
</context>
<context>
    <name>GraphicsObject</name>
    <message>
        <source>some graphics object</source>
        <translation>ein Grafikobjekt</translation>
    </message>
</context>
<context>
    <name>Help</name>
    <message>
        <source>There is no help page for this topic.</source>
        <translation>Zu diesem Thema gibt es keine Hilfeseite.</translation>
    </message>
    <message>
        <source>The help page for this topic cannot be displayed.</source>
        <translation>Die Hilfeseite zu diesem Thema kann nicht angezeigt werden.</translation>
    </message>
</context>
<context>
    <name>HelpViewer</name>
    <message>
        <source>Help - %1</source>
        <translation>Hilfe - %1</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Copy</source>
        <translation>Kopieren</translation>
    </message>
    <message>
        <source>Copies the selection from the properties table to the clipboard</source>
        <translation>Kopiert die Auswahl aus der Eigenschaftentabelle in die Zwischenablage</translation>
    </message>
    <message>
        <source>Icon View</source>
        <translation>Symbolansicht</translation>
    </message>
    <message>
        <source>Properties Table</source>
        <translation>Eigenschaftentabelle</translation>
    </message>
    <message>
        <source>Image List</source>
        <translation>Bildliste</translation>
    </message>
    <message>
        <source>:/icons/tivore.png</source>
        <translation>:/icons/tivore.png</translation>
    </message>
</context>
<context>
    <name>QApplication</name>
    <message>
        <source>Lade ...</source>
        <translation>Lade ...</translation>
    </message>
    <message>
        <source>Lade Sprachunterstützung ...</source>
        <translation>Lade Sprachunterstützung ...</translation>
    </message>
    <message>
        <source>Installiere Sprachunterstützung (deutsch) ...</source>
        <translation>Installiere Sprachunterstützung (deutsch) ...</translation>
    </message>
    <message>
        <source>Installiere Sprachunterstützung (englisch) ...</source>
        <translation>Installiere Sprachunterstützung (englisch) ...</translation>
    </message>
    <message>
        <source>Installiere Sprachunterstützung (französisch) ...</source>
        <translation>Installiere Sprachunterstützung (französisch) ...</translation>
    </message>
    <message>
        <source>Installiere Sprachunterstützung (Landessprache) ...</source>
        <translation>Installiere Sprachunterstützung (Landessprache) ...</translation>
    </message>
    <message>
        <source>Preparing user interface, and loading images ...</source>
        <translation>Bereite Benutzeroberfläche vor und lade Bilder ...</translation>
    </message>
    <message>
        <source>... finished.</source>
        <translation>... fertig.</translation>
    </message>
</context>
<context>
    <name>SliceSelector</name>
    <message>
        <source>%1 = %2 in %3</source>
        <translation>%1 = %2 in %3</translation>
    </message>
</context>
<context>
    <name>SlicedContour</name>
    <message>
        <source>some Contour</source>
        <translation>eine Kontur</translation>
    </message>
</context>
<context>
    <name>SlicedContoursFragment</name>
    <message>
        <source>some Fragment</source>
        <translation>ein Fragment</translation>
    </message>
</context>
<context>
    <name>SlicedContoursObject</name>
    <message>
        <source>Unnamed Contours</source>
        <translation>Unbenannte Konturen</translation>
    </message>
</context>
<context>
    <name>VaroImageObject</name>
    <message>
        <source>range</source>
        <translation>Wertebereich</translation>
    </message>
</context>
</TS>
