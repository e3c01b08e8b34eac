<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>DistributionCorrectingSliceEdgePointExtractor</name>
    <message>
        <source>distribution corrected edge points in %1</source>
        <translation>distribution corrected edge points in %1</translation>
    </message>
</context>
<context>
    <name>EdgePointExtractor</name>
    <message>
        <source>edge points in %1</source>
        <translation>edge points in %1</translation>
    </message>
</context>
<context>
    <name>GraphicsObject</name>
    <message>
        <source>some graphics object</source>
        <translation>some graphics object</translation>
    </message>
</context>
<context>
    <name>Help</name>
    <message>
        <source>There is no help page for this topic.</source>
        <translation>There is no help page for this topic.</translation>
    </message>
    <message>
        <source>The help page for this topic cannot be displayed.</source>
        <translation>The help page for this topic cannot be displayed.</translation>
    </message>
</context>
<context>
    <name>HelpViewer</name>
    <message>
        <source>Help - %1</source>
        <translation>Help - %1</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Copy</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>Copies the selection from the properties table to the clipboard</source>
        <translation>Copies the selection from the properties table to the clipboard</translation>
    </message>
    <message>
        <source>Icon View</source>
        <translation>Icon View</translation>
    </message>
    <message>
        <source>Properties Table</source>
        <translation>Properties Table</translation>
    </message>
    <message>
        <source>Image List</source>
        <translation>Image List</translation>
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
        <translation>Loading ...</translation>
    </message>
    <message>
        <source>Lade Sprachunterstützung ...</source>
        <translation>Loading language support ...</translation>
    </message>
    <message>
        <source>Installiere Sprachunterstützung (deutsch) ...</source>
        <translation>Installing language support (German) ...</translation>
    </message>
    <message>
        <source>Installiere Sprachunterstützung (englisch) ...</source>
        <translation>Installing language support (English) ...</translation>
    </message>
    <message>
        <source>Installiere Sprachunterstützung (französisch) ...</source>
        <translation>Installing language support (French) ...</translation>
    </message>
    <message>
        <source>Installiere Sprachunterstützung (Landessprache) ...</source>
        <translation>Installing language support (system language) ...</translation>
    </message>
    <message>
        <source>Preparing user interface, and loading images ...</source>
        <translation>Preparing user interface, and loading images ...</translation>
    </message>
    <message>
        <source>... finished.</source>
        <translation>... finished.</translation>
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
        <translation>some Contour</translation>
    </message>
</context>
<context>
    <name>SlicedContoursFragment</name>
    <message>
        <source>some Fragment</source>
        <translation>some Fragment</translation>
    </message>
</context>
<context>
    <name>SlicedContoursObject</name>
    <message>
        <source>Unnamed Contours</source>
        <translation>Unnamed Contours</translation>
    </message>
</context>
<context>
    <name>VaroImageObject</name>
    <message>
        <source>range</source>
        <translation>range</translation>
    </message>
</context>
</TS>
