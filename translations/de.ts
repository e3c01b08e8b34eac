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
    <name>BitPlaneRasterizerObject</name>
    <message>
        <source>bit code</source>
        <translation>Bitcode</translation>
    </message>
</context>
<context>
    <name>DicomReasons</name>
    <message>
        <source>cannot be opened</source>
        <translation>kann nicht geöffnet werden</translation>
    </message>
    <message>
        <source>is empty</source>
        <translation>ist leer</translation>
    </message>
    <message>
        <source>cannot be read</source>
        <translation>kann nicht gelesen werden</translation>
    </message>
    <message>
        <source>an element header runs past its end at byte %1</source>
        <translation>ein Elementkopf reicht bei Byte %1 über sein Ende hinaus</translation>
    </message>
    <message>
        <source>element %1 claims %2 bytes where %3 remain (truncated or damaged file)</source>
        <translation>Element %1 beansprucht %2 Bytes, wo noch %3 übrig sind (abgeschnittene oder beschädigte Datei)</translation>
    </message>
    <message>
        <source>a sequence has no end (truncated file)</source>
        <translation>eine Sequenz hat kein Ende (abgeschnittene Datei)</translation>
    </message>
    <message>
        <source>unexpected element %1 in a sequence</source>
        <translation>unerwartetes Element %1 in einer Sequenz</translation>
    </message>
    <message>
        <source>a fragment of undefined length</source>
        <translation>ein Fragment ohne festgelegte Länge</translation>
    </message>
    <message>
        <source>sequences nested more than 64 deep</source>
        <translation>Sequenzen mehr als 64 Ebenen tief verschachtelt</translation>
    </message>
    <message>
        <source>stray item %1 at byte %2</source>
        <translation>verirrtes Item %1 bei Byte %2</translation>
    </message>
    <message>
        <source>an item has no end (truncated file)</source>
        <translation>ein Item hat kein Ende (abgeschnittene Datei)</translation>
    </message>
    <message>
        <source>meta element %1 of undefined length</source>
        <translation>Meta-Element %1 ohne festgelegte Länge</translation>
    </message>
    <message>
        <source>is truncated: its pixel data hold %1 of the %2 bytes its size needs</source>
        <translation>ist abgeschnitten: Seine Pixeldaten enthalten %1 der %2 Bytes, die seine Größe braucht</translation>
    </message>
    <message>
        <source>its %1 bytes of compressed pixel data cannot hold %2 decoded bytes</source>
        <translation>seine %1 Bytes komprimierter Pixeldaten können keine %2 dekodierten Bytes ergeben</translation>
    </message>
    <message>
        <source>Bits Allocated %1 is not read</source>
        <translation>Bits Allocated %1 wird nicht gelesen</translation>
    </message>
    <message>
        <source>is too large (its image size does not fit in 64 bits)</source>
        <translation>ist zu groß (seine Bildgröße passt nicht in 64 Bit)</translation>
    </message>
    <message>
        <source>its meta group cannot be read</source>
        <translation>seine Meta-Gruppe kann nicht gelesen werden</translation>
    </message>
    <message>
        <source>its deflated data set is damaged</source>
        <translation>sein mit Deflate komprimierter Datensatz ist beschädigt</translation>
    </message>
    <message>
        <source>its deflated data set is cut short</source>
        <translation>sein mit Deflate komprimierter Datensatz ist abgeschnitten</translation>
    </message>
    <message>
        <source>its deflated data set inflates to more than the %1 bytes its header and image size allow</source>
        <translation>sein mit Deflate komprimierter Datensatz entpackt sich zu mehr als den %1 Bytes, die sein Kopf und seine Bildgröße erlauben</translation>
    </message>
    <message>
        <source>not a readable DICOM file</source>
        <translation>keine lesbare DICOM-Datei</translation>
    </message>
    <message>
        <source>not a readable DICOM image</source>
        <translation>kein lesbares DICOM-Bild</translation>
    </message>
    <message>
        <source>Number of Frames &quot;%1&quot; is not a number</source>
        <translation>Number of Frames „%1“ ist keine Zahl</translation>
    </message>
    <message>
        <source>has no pixels (columns, rows or frames 0)</source>
        <translation>hat keine Pixel (Spalten, Zeilen oder Bilder 0)</translation>
    </message>
    <message>
        <source>Number of Frames differs from the frames of its pixel data</source>
        <translation>Number of Frames weicht von den Bildern seiner Pixeldaten ab</translation>
    </message>
    <message>
        <source>%1 samples per pixel are not read</source>
        <translation>%1 Abtastwerte je Pixel werden nicht gelesen</translation>
    </message>
    <message>
        <source>pixel type %1 is not read</source>
        <translation>Pixeltyp %1 wird nicht gelesen</translation>
    </message>
    <message>
        <source>differs from the first file in its columns (%1 instead of %2)</source>
        <translation>weicht von der ersten Datei in der Spaltenzahl ab (%1 statt %2)</translation>
    </message>
    <message>
        <source>differs from the first file in its rows (%1 instead of %2)</source>
        <translation>weicht von der ersten Datei in der Zeilenzahl ab (%1 statt %2)</translation>
    </message>
    <message>
        <source>differs from the first file in its frames (%1 instead of %2)</source>
        <translation>weicht von der ersten Datei in der Bildanzahl ab (%1 statt %2)</translation>
    </message>
    <message>
        <source>differs from the first file in its bits allocated (%1 instead of %2)</source>
        <translation>weicht von der ersten Datei in Bits Allocated ab (%1 statt %2)</translation>
    </message>
    <message>
        <source>differs from the first file in its samples (%1 instead of %2)</source>
        <translation>weicht von der ersten Datei in den Abtastwerten je Pixel ab (%1 statt %2)</translation>
    </message>
    <message>
        <source>is too large (2^32 voxels or more)</source>
        <translation>ist zu groß (2^32 Voxel oder mehr)</translation>
    </message>
    <message>
        <source>decodes to %1 bytes instead of %2</source>
        <translation>ergibt dekodiert %1 statt %2 Bytes</translation>
    </message>
    <message>
        <source>has no pixel data</source>
        <translation>hat keine Pixeldaten</translation>
    </message>
    <message>
        <source>holds less pixel data than its size needs</source>
        <translation>enthält weniger Pixeldaten, als seine Größe braucht</translation>
    </message>
    <message>
        <source>no memory for its pixel data</source>
        <translation>kein Speicher für seine Pixeldaten</translation>
    </message>
    <message>
        <source>pixel data cannot be decoded</source>
        <translation>Pixeldaten können nicht dekodiert werden</translation>
    </message>
    <message>
        <source>cannot be read (%1)</source>
        <translation>kann nicht gelesen werden (%1)</translation>
    </message>
    <message>
        <source>the DICOM reader stopped on it (damaged file)</source>
        <translation>der DICOM-Leser brach bei dieser Datei ab (beschädigte Datei)</translation>
    </message>
    <message>
        <source>unreadable reply of the DICOM reader</source>
        <translation>unlesbare Antwort des DICOM-Lesers</translation>
    </message>
    <message>
        <source>the DICOM reader was ended by signal %1 each time it read it</source>
        <translation>der DICOM-Leser wurde bei jedem Lesen durch das Signal %1 beendet</translation>
    </message>
    <message>
        <source>the DICOM reader did not finish it within %1 s, twice</source>
        <translation>der DICOM-Leser ist zweimal nicht innerhalb von %1 s damit fertig geworden</translation>
    </message>
    <message>
        <source>the DICOM reader gave %1 x %2 x %3 where the file&apos;s header holds %4 x %5 x %6 (broken reply)</source>
        <translation>der DICOM-Leser lieferte %1 x %2 x %3, wo der Dateikopf %4 x %5 x %6 angibt (fehlerhafte Antwort)</translation>
    </message>
    <message>
        <source>differs in size or pixel type from the first file</source>
        <translation>unterscheidet sich in Größe oder Pixeltyp von der ersten Datei</translation>
    </message>
    <message>
        <source>no memory for the volume</source>
        <translation>kein Speicher für das Volumen</translation>
    </message>
    <message>
        <source>its pixel data could not be taken from the DICOM reader</source>
        <translation>seine Pixeldaten konnten nicht vom DICOM-Leser übernommen werden</translation>
    </message>
    <message>
        <source>the volume would hold 2^32 voxels or more</source>
        <translation>das Volumen hätte 2^32 Voxel oder mehr</translation>
    </message>
    <message>
        <source>gave up after %1 s without a file read (the time a folder&apos;s scan or load may go without one)</source>
        <translation>nach %1 s ohne gelesene Datei aufgegeben (so lange darf das Durchsuchen oder Laden eines Ordners ohne eine gelesene Datei dauern)</translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation>abgebrochen</translation>
    </message>
    <message>
        <source>not read</source>
        <translation>nicht gelesen</translation>
    </message>
    <message>
        <source>a file is not a readable DICOM file of the scan</source>
        <translation>eine Datei ist keine lesbare DICOM-Datei des durchsuchten Ordners</translation>
    </message>
    <message>
        <source>the folder holds no series #%1</source>
        <translation>der Ordner enthält keine Serie Nr. %1</translation>
    </message>
    <message>
        <source>not a folder: %1</source>
        <translation>kein Ordner: %1</translation>
    </message>
    <message>
        <source>%1 cannot be listed: %2</source>
        <translation>%1 kann nicht aufgelistet werden: %2</translation>
    </message>
    <message>
        <source>en_US</source>
        <comment>the locale whose way of writing numbers messages follow</comment>
        <translation>de_DE</translation>
    </message>
    <message>
        <source>the DICOM reader gave %1 bits allocated where the file&apos;s header holds %2 (broken reply)</source>
        <translation>der DICOM-Leser lieferte %1 zugewiesene Bits, wo der Kopf der Datei %2 angibt (fehlerhafte Antwort)</translation>
    </message>
    <message>
        <source>its %1 bytes of voxels do not fit the %2 bytes the DICOM reader may write them to</source>
        <translation>ihre %1 Bytes an Voxeln passen nicht in die %2 Bytes, in die der DICOM-Leser sie schreiben darf</translation>
    </message>
    <message>
        <source>the DICOM reader could not be started: %1</source>
        <translation>der DICOM-Leser konnte nicht gestartet werden: %1</translation>
    </message>
    <message>
        <source>not a DICOM file: it has no DICM marker and begins with %1, no element of a data set</source>
        <translation>keine DICOM-Datei: Sie hat keine DICM-Kennung und beginnt mit %1, keinem Element eines Datensatzes</translation>
    </message>
    <message>
        <source>not a regular file</source>
        <translation>keine reguläre Datei</translation>
    </message>
    <message>
        <source>a save into %1 was cut off while it replaced its files (it left %2 behind): the folder may hold parts of two series</source>
        <translation>ein Speichern nach %1 wurde abgebrochen, während es seine Dateien ersetzte (es hinterließ %2): Der Ordner kann Teile zweier Serien enthalten</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <comment>a file and why it is refused</comment>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>the DICOM library could not read it</source>
        <translation>die DICOM-Bibliothek konnte sie nicht lesen</translation>
    </message>
    <message>
        <source>the DICOM library could not decode its image</source>
        <translation>die DICOM-Bibliothek konnte ihr Bild nicht dekodieren</translation>
    </message>
    <message>
        <source>its properties could not be set</source>
        <translation>ihre Eigenschaften konnten nicht gesetzt werden</translation>
    </message>
    <message>
        <source>its values with the rescale intercept %1 do not fit any voxel type that is read</source>
        <translation>seine Werte mit dem Rescale Intercept %1 passen in keinen gelesenen Voxeltyp</translation>
    </message>
    <message>
        <source>its compressed pixel data are damaged</source>
        <translation>seine komprimierten Pixeldaten sind beschädigt</translation>
    </message>
    <message>
        <source>images of 1 bit per pixel are not read</source>
        <translation>Bilder mit 1 Bit pro Pixel werden nicht gelesen</translation>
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
    <name>ImageComposition</name>
    <message>
        <source>(hidden)</source>
        <translation>(ausgeblendet)</translation>
    </message>
    <message>
        <source>Point</source>
        <translation>Punkt</translation>
    </message>
    <message>
        <source>Point and adjacent</source>
        <translation>Punkt und Nachbarschaft</translation>
    </message>
    <message>
        <source>Slice</source>
        <translation>Schicht</translation>
    </message>
    <message>
        <source>Slice and adjacent</source>
        <translation>Schicht und Nachbarschichten</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>Volumen</translation>
    </message>
    <message>
        <source>Volume behind</source>
        <translation>Volumen dahinter</translation>
    </message>
    <message>
        <source>Volume before</source>
        <translation>Volumen davor</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>unbekannt</translation>
    </message>
    <message>
        <source>(hide)</source>
        <translation>(ausblenden)</translation>
    </message>
    <message>
        <source>Only edge point sets can be analyzed.</source>
        <translation>Nur Kantenpunktmengen können analysiert werden.</translation>
    </message>
    <message>
        <source>Sobel</source>
        <translation>Sobel</translation>
    </message>
    <message>
        <source>[none]</source>
        <translation>[keiner]</translation>
    </message>
    <message>
        <source>Image</source>
        <translation>Bild</translation>
    </message>
    <message>
        <source>Display</source>
        <translation>Anzeige</translation>
    </message>
    <message>
        <source>Color</source>
        <translation>Farbe</translation>
    </message>
    <message>
        <source>Opacity [%]</source>
        <translation>Deckkraft [%]</translation>
    </message>
    <message>
        <source>Analyze</source>
        <translation>Analyse</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Bearbeiten</translation>
    </message>
    <message>
        <source>Display Scope</source>
        <translation>Anzeigebereich</translation>
    </message>
    <message>
        <source>Display Mode</source>
        <translation>Anzeigemodus</translation>
    </message>
    <message>
        <source>Input Filter</source>
        <translation>Eingangsfilter</translation>
    </message>
</context>
<context>
    <name>ImageManager</name>
    <message>
        <source>File Name</source>
        <translation>Dateiname</translation>
    </message>
    <message>
        <source>Loading images ...</source>
        <translation>Bilder werden geladen ...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>There was no appropriate unserializer.</source>
        <translation>Es gab keinen passenden Importfilter.</translation>
    </message>
    <message numerus="yes">
        <source>The following unserializer(s) assured their capability to unserialize this file, but they failed to do so: %1</source>
        <translation>
            <numerusform>Der folgende Importfilter hat zugesichert, diese Datei lesen zu können, ist aber daran gescheitert: %1</numerusform>
            <numerusform>Die folgenden Importfilter haben zugesichert, diese Datei lesen zu können, sind aber daran gescheitert: %1</numerusform>
        </translation>
    </message>
    <message>
        <source>, </source>
        <translation>, </translation>
    </message>
    <message>
        <source>No image can be loaded due to no unserializer being installed.</source>
        <translation>Es kann kein Bild geladen werden, da kein Importfilter installiert ist.</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>all supported files (%1)</source>
        <translation>alle unterstützten Dateien (%1)</translation>
    </message>
    <message>
        <source>all files (*)</source>
        <translation>alle Dateien (*)</translation>
    </message>
    <message>
        <source>Load images</source>
        <translation>Bilder laden</translation>
    </message>
    <message>
        <source>%1 (reason: %2)</source>
        <translation>%1 (Grund: %2)</translation>
    </message>
    <message numerus="yes">
        <source>%n image(s) have been loaded.</source>
        <translation>
            <numerusform>%n Bild wurde geladen.</numerusform>
            <numerusform>%n Bilder wurden geladen.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n image(s) have been successfully loaded, </source>
        <translation>
            <numerusform>%n Bild wurde erfolgreich geladen, </numerusform>
            <numerusform>%n Bilder wurden erfolgreich geladen, </numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>whereas with the following %n image(s), errors occured while attempting to load them:</source>
        <translation>
            <numerusform>beim Laden des folgenden Bildes traten dagegen Fehler auf:</numerusform>
            <numerusform>beim Laden der folgenden %n Bilder traten dagegen Fehler auf:</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Errors occured while attempting to load the following %n image(s):</source>
        <translation>
            <numerusform>Beim Laden des folgenden Bildes traten Fehler auf:</numerusform>
            <numerusform>Beim Laden der folgenden %n Bilder traten Fehler auf:</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 (*.%2)</source>
        <translation>%1 (*.%2)</translation>
    </message>
    <message>
        <source>The image cannot be saved for there is no serializer installed to handle this type of image.</source>
        <translation>Das Bild kann nicht gespeichert werden, da für diesen Bildtyp kein Exportfilter installiert ist.</translation>
    </message>
    <message>
        <source>Save Image as</source>
        <translation>Bild speichern unter</translation>
    </message>
    <message>
        <source>The selected file could not be opened for writing.</source>
        <translation>Die gewählte Datei konnte nicht zum Schreiben geöffnet werden.</translation>
    </message>
    <message>
        <source>The image could not be saved to</source>
        <translation>Das Bild konnte nicht gespeichert werden unter</translation>
    </message>
    <message>
        <source>You can retry saving to this file, give a different file name, or abort saving the image.</source>
        <translation>Sie können das Speichern in diese Datei wiederholen, einen anderen Dateinamen angeben oder das Speichern abbrechen.</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Wiederholen</translation>
    </message>
    <message>
        <source>Different File</source>
        <translation>Andere Datei</translation>
    </message>
    <message>
        <source>Select Series</source>
        <translation>Serie auswählen</translation>
    </message>
    <message>
        <source>Select Echo Time</source>
        <translation>Echozeit auswählen</translation>
    </message>
    <message>
        <source>Select the echo time to be loaded.</source>
        <translation>Wählen Sie die Echozeit, die geladen werden soll.</translation>
    </message>
    <message>
        <source>Select Slice Distance Algorithm</source>
        <translation>Verfahren für den Schichtabstand wählen</translation>
    </message>
    <message>
        <source>There are several ways to determine the slice distance of the Dicom series. Select on which algorithm&apos;s result to rely.</source>
        <translation>Der Schichtabstand der DICOM-Serie lässt sich auf mehrere Arten bestimmen. Wählen Sie, auf welches Ergebnis Sie sich verlassen wollen.</translation>
    </message>
    <message>
        <source>Slice Location based algorithm; result: %1 mm</source>
        <translation>Verfahren nach Slice Location; Ergebnis: %1 mm</translation>
    </message>
    <message>
        <source>GDCM internal algorithm; result: %1 mm</source>
        <translation>GDCM-internes Verfahren; Ergebnis: %1 mm</translation>
    </message>
    <message>
        <source>Image Position (Patient) based algorithm; result: %1 mm</source>
        <translation>Verfahren nach Image Position (Patient); Ergebnis: %1 mm</translation>
    </message>
    <message>
        <source>%1 (tE = %2 ms)</source>
        <translation>%1 (TE = %2 ms)</translation>
    </message>
    <message>
        <source>The series could not be loaded.</source>
        <translation>Die Serie konnte nicht geladen werden.</translation>
    </message>
    <message>
        <source>An unidentified error occured, most likely during a call to the GDCM library.</source>
        <translation>Ein nicht näher bestimmter Fehler ist aufgetreten, vermutlich beim Aufruf der GDCM-Bibliothek.</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>%1 has no usable Image Position (Patient): its slice cannot be placed.</source>
        <translation>%1 hat keine verwendbare Image Position (Patient): Seine Schicht lässt sich nicht einordnen.</translation>
    </message>
    <message>
        <source>%1 and %2 lie at the same position, %3 mm along the slice normal.</source>
        <translation>%1 und %2 liegen an derselben Position, %3 mm entlang der Schichtnormalen.</translation>
    </message>
    <message>
        <source>No file lies at %1 mm along the slice normal (between %2 and %3): the slices would have a gap.</source>
        <translation>Bei %1 mm entlang der Schichtnormalen liegt keine Datei (zwischen %2 und %3): Die Schichten hätten eine Lücke.</translation>
    </message>
    <message>
        <source>%1 and %2 lie %3 mm apart along the slice normal, the other slices %4 mm: the slices are not evenly spaced.</source>
        <translation>%1 und %2 liegen entlang der Schichtnormalen %3 mm auseinander, die übrigen Schichten %4 mm: Die Schichten sind nicht gleichmäßig verteilt.</translation>
    </message>
    <message>
        <source>it could not be read</source>
        <translation>sie konnte nicht gelesen werden</translation>
    </message>
    <message>
        <source>a fragment whose name could not be read</source>
        <translation>ein Fragment, dessen Name nicht gelesen werden konnte</translation>
    </message>
    <message>
        <source>the fragment “%1”</source>
        <translation>das Fragment „%1“</translation>
    </message>
    <message>
        <source>a contour whose name could not be read</source>
        <translation>eine Kontur, deren Name nicht gelesen werden konnte</translation>
    </message>
    <message>
        <source>the contour “%1”</source>
        <translation>die Kontur „%1“</translation>
    </message>
    <message numerus="yes">
        <source>%n segment(s) of the fragments that were kept</source>
        <translation>
            <numerusform>%n Segment der erhaltenen Fragmente</numerusform>
            <numerusform>%n Segmente der erhaltenen Fragmente</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n point(s) of the segments that were kept</source>
        <translation>
            <numerusform>%n Punkt der erhaltenen Segmente</numerusform>
            <numerusform>%n Punkte der erhaltenen Segmente</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n fragment reference(s) of the contours that were kept</source>
        <translation>
            <numerusform>%n Fragmentverweis der erhaltenen Konturen</numerusform>
            <numerusform>%n Fragmentverweise der erhaltenen Konturen</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n name(s) that could not be read</source>
        <translation>
            <numerusform>%n Name, der nicht lesbar war</numerusform>
            <numerusform>%n Namen, die nicht lesbar waren</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n byte(s) that held no part of the contours</source>
        <translation>
            <numerusform>%n Byte, das zu keinem Teil der Konturen gehörte</numerusform>
            <numerusform>%n Byte, die zu keinem Teil der Konturen gehörten</numerusform>
        </translation>
    </message>
    <message>
        <source>The file ends before its last part does: it may have been cut short.</source>
        <translation>Die Datei endet vor ihrem letzten Teil: Sie wurde vermutlich abgeschnitten.</translation>
    </message>
    <message>
        <source>Dropped:</source>
        <translation>Verworfen:</translation>
    </message>
    <message>
        <source>The contour file “%1” is damaged. Everything intact in it has been loaded.</source>
        <translation>Die Konturdatei „%1“ ist beschädigt. Alles Unversehrte daraus wurde geladen.</translation>
    </message>
    <message>
        <source>The voxel values are stored as 8-bit grey levels of the intensity window (%1 to %2): the values themselves, and any difference beyond the window, are lost.</source>
        <translation>Die Voxelwerte werden als 8-Bit-Grauwerte des Intensitätsfensters (%1 bis %2) gespeichert: Die Werte selbst und alle Unterschiede außerhalb des Fensters gehen verloren.</translation>
    </message>
    <message numerus="yes">
        <source>Only the first of the %n channels is stored.</source>
        <translation>
            <numerusform>Nur der erste der %n Kanäle wird gespeichert.</numerusform>
            <numerusform>Nur der erste der %n Kanäle wird gespeichert.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Only the first of the %n frames is stored.</source>
        <translation>
            <numerusform>Nur das erste der %n Einzelbilder wird gespeichert.</numerusform>
            <numerusform>Nur das erste der %n Einzelbilder wird gespeichert.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Only the first of the %n slices is stored.</source>
        <translation>
            <numerusform>Nur das erste der %n Schnittbilder wird gespeichert.</numerusform>
            <numerusform>Nur das erste der %n Schnittbilder wird gespeichert.</numerusform>
        </translation>
    </message>
    <message>
        <source>The voxel size (%1 × %2 × %3 mm) is not stored; it has to be entered again when the file is opened.</source>
        <translation>Die Voxelgröße (%1 × %2 × %3 mm) wird nicht gespeichert; sie muss beim Öffnen der Datei erneut eingegeben werden.</translation>
    </message>
    <message>
        <source>The voxel size (%1 × %2 mm) is not stored; the file gives 1 × 1 mm.</source>
        <translation>Die Voxelgröße (%1 × %2 mm) wird nicht gespeichert; die Datei gibt 1 × 1 mm an.</translation>
    </message>
    <message>
        <source>The format “%1” cannot hold all of this image.</source>
        <translation>Das Format „%1“ kann dieses Bild nicht vollständig aufnehmen.</translation>
    </message>
    <message>
        <source>Save Anyway</source>
        <translation>Trotzdem speichern</translation>
    </message>
    <message>
        <source>The metrics table of these contours is written beside them, to “%1”. A file of that name is there already, and it holds something else.</source>
        <translation>Die Messwerttabelle dieser Konturen wird daneben nach „%1“ geschrieben. Dort gibt es bereits eine Datei dieses Namens mit anderem Inhalt.</translation>
    </message>
    <message>
        <source>Replace that file, or write the table to “%1” instead?</source>
        <translation>Diese Datei ersetzen oder die Tabelle stattdessen nach „%1“ schreiben?</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>Ersetzen</translation>
    </message>
    <message>
        <source>Write to “%1”</source>
        <translation>Nach „%1“ schreiben</translation>
    </message>
    <message>
        <source>No DICOM series could be found in %1.</source>
        <translation>In %1 wurde keine DICOM-Serie gefunden.</translation>
    </message>
    <message>
        <source>None of the DICOM series in %1 could be read.</source>
        <translation>Keine der DICOM-Serien in %1 konnte gelesen werden.</translation>
    </message>
    <message>
        <source>Select the series to be loaded.</source>
        <translation>Wählen Sie die zu ladende Serie aus.</translation>
    </message>
    <message>
        <source>(no echo time)</source>
        <translation>(keine Echozeit)</translation>
    </message>
    <message>
        <source>The name “%1” ends in “.%2”, the extension of a format in which this image cannot be saved here.</source>
        <translation>Der Name „%1“ endet auf „.%2“, die Endung eines Formats, in dem dieses Bild hier nicht gespeichert werden kann.</translation>
    </message>
    <message>
        <source>Choose one of the offered formats, or a name without that extension.</source>
        <translation>Wählen Sie eines der angebotenen Formate oder einen Namen ohne diese Endung.</translation>
    </message>
    <message>
        <source>Only files of this computer can be loaded.</source>
        <translation>Nur Dateien dieses Computers können geladen werden.</translation>
    </message>
    <message>
        <source>Loading data&#xa0;…</source>
        <translation>Daten werden geladen&#xa0;…</translation>
    </message>
    <message>
        <source>Series %1 of %2</source>
        <translation>Serie %1 von %2</translation>
    </message>
    <message>
        <source>Series %1 of %2 (echo time %3 ms)</source>
        <translation>Serie %1 von %2 (Echozeit %3 ms)</translation>
    </message>
    <message>
        <source>no file of the chosen series and echo time is left</source>
        <translation>von der gewählten Serie und Echozeit ist keine Datei mehr da</translation>
    </message>
    <message>
        <source>No file of the series has an Image Position (Patient): its slices could not be placed, and stand in Instance Number order.</source>
        <translation>Keine Datei der Serie hat eine Image Position (Patient): Ihre Schichten ließen sich nicht einordnen und stehen in der Reihenfolge der Instance Number.</translation>
    </message>
    <message>
        <source>none</source>
        <translation>keine</translation>
    </message>
    <message>
        <source>%1 lies %2 mm off the line the other slices&apos; positions run along: the slices are not stacked along one line.</source>
        <translation>%1 liegt %2 mm neben der Linie, entlang der die Positionen der übrigen Schichten verlaufen: Die Schichten sind nicht entlang einer Linie gestapelt.</translation>
    </message>
    <message>
        <source>%1 and %2 differ in Image Orientation (Patient) (%3 and %4): the files of one volume must share one orientation.</source>
        <translation>%1 und %2 unterscheiden sich in der Image Orientation (Patient) (%3 und %4): Die Dateien eines Volumens müssen eine gemeinsame Orientierung haben.</translation>
    </message>
    <message>
        <source>The DICOM series %1 was not loaded: its %2 files do not share one orientation.</source>
        <translation>Die DICOM-Serie %1 wurde nicht geladen: Ihre %2 Dateien haben keine gemeinsame Orientierung.</translation>
    </message>
    <message>
        <source>%1 lies %2 mm beside the slice normal through %3: the stack is tilted; its slices&apos; positions do not run along the slice normal.</source>
        <translation>%1 liegt %2 mm neben der Schichtnormalen durch %3: Der Stapel ist gekippt; die Positionen seiner Schichten verlaufen nicht entlang der Schichtnormalen.</translation>
    </message>
    <message>
        <source>(no description)</source>
        <translation>(keine Beschreibung)</translation>
    </message>
    <message numerus="yes">
        <source>Series %1: %2 (%3 file(s))</source>
        <translation>
            <numerusform>Serie %1: %2 (%3 Datei)</numerusform>
            <numerusform>Serie %1: %2 (%3 Dateien)</numerusform>
        </translation>
    </message>
    <message>
        <source>The contours have been saved, but their metrics table could not be written to “%1”.</source>
        <translation>Die Konturen wurden gespeichert, aber ihre Messwerttabelle konnte nicht nach „%1“ geschrieben werden.</translation>
    </message>
    <message>
        <source>Series %1: %2</source>
        <translation>Serie %1: %2</translation>
    </message>
    <message>
        <source>%1 in %2: %3</source>
        <comment>a series as its row named it, its folder, why it is refused</comment>
        <translation>%1 in %2: %3</translation>
    </message>
    <message numerus="yes">
        <source>%1: %2 (%4 of the series&apos; %3 files are damaged; its slices would have a gap)</source>
        <translation>
            <numerusform>%1: %2 (%4 der %3 Dateien der Serie ist beschädigt; ihre Schichten hätten eine Lücke)</numerusform>
            <numerusform>%1: %2 (%4 der %3 Dateien der Serie sind beschädigt; ihre Schichten hätten eine Lücke)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 file(s) of the folder could not be read:</source>
        <translation>
            <numerusform>%1 Datei des Ordners konnte nicht gelesen werden:</numerusform>
            <numerusform>%1 Dateien des Ordners konnten nicht gelesen werden:</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%2 file(s) in %1 could not be read:</source>
        <translation>
            <numerusform>%2 Datei in %1 konnte nicht gelesen werden:</numerusform>
            <numerusform>%2 Dateien in %1 konnten nicht gelesen werden:</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 file(s) of its folder that could not be read may belong to it.</source>
        <translation>
            <numerusform>%1 Datei ihres Ordners, die nicht gelesen werden konnte, kann zu ihr gehören.</numerusform>
            <numerusform>%1 Dateien ihres Ordners, die nicht gelesen werden konnten, können zu ihr gehören.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The DICOM series %1 was not loaded: its %2 files share %3 image positions, and they do not split into one volume per echo time.</source>
        <translation>
            <numerusform>Die DICOM-Serie %1 wurde nicht geladen: Die %2 Dateien der Serie teilen sich %3 Bildposition und lassen sich nicht in je ein Volumen pro Echozeit aufteilen.</numerusform>
            <numerusform>Die DICOM-Serie %1 wurde nicht geladen: Die %2 Dateien der Serie teilen sich %3 Bildpositionen und lassen sich nicht in je ein Volumen pro Echozeit aufteilen.</numerusform>
        </translation>
    </message>
    <message>
        <source>%1; %2</source>
        <comment>a series&apos; patient and description</comment>
        <translation>%1; %2</translation>
    </message>
    <message>
        <source>No DICOM series could be found at this location in the file system.</source>
        <translation>An diesem Ort im Dateisystem wurde keine DICOM-Serie gefunden.</translation>
    </message>
    <message>
        <source>The DICOM files in %1 were not loaded: a save into the folder was cut off.</source>
        <translation>Die DICOM-Dateien in %1 wurden nicht geladen: Ein Speichern in den Ordner wurde abgebrochen.</translation>
    </message>
    <message>
        <source>The DICOM files in %1 could not be scanned.</source>
        <translation>Die DICOM-Dateien in %1 konnten nicht durchsucht werden.</translation>
    </message>
    <message numerus="yes">
        <source>%2 DICOM series in %1 could not be loaded.</source>
        <translation>
            <numerusform>%2 DICOM-Serie in %1 konnte nicht geladen werden.</numerusform>
            <numerusform>%2 DICOM-Serien in %1 konnten nicht geladen werden.</numerusform>
        </translation>
    </message>
    <message>
        <source>; </source>
        <comment>between the numbers of an orientation</comment>
        <translation>; </translation>
    </message>
</context>
<context>
    <name>ImagePropertiesDialog</name>
    <message>
        <source>Image Properties</source>
        <translation>Bildeigenschaften</translation>
    </message>
    <message>
        <source>Properties of %1</source>
        <translation>Eigenschaften von %1</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Properties</source>
        <translation>Eigenschaften</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>- none -</source>
        <translation>- keine -</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>pixmap image</source>
        <translation>Pixmap-Bild</translation>
    </message>
    <message>
        <source>Sliced contours</source>
        <translation>Schichtkonturen</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>unbekannt</translation>
    </message>
    <message>
        <source>Image type:</source>
        <translation>Bildtyp:</translation>
    </message>
    <message>
        <source>Signature:</source>
        <translation>Signatur:</translation>
    </message>
    <message>
        <source>Dimensions [mm×mm×mm]:</source>
        <translation>Abmessungen [mm×mm×mm]:</translation>
    </message>
    <message>
        <source>%1×%2×%3</source>
        <translation>%1×%2×%3</translation>
    </message>
    <message>
        <source>Dimensions [Pixel×Pixel×Pixel]:</source>
        <translation>Abmessungen [Pixel×Pixel×Pixel]:</translation>
    </message>
    <message>
        <source>Spacing [mm×mm×mm]:</source>
        <translation>Voxelabstand [mm×mm×mm]:</translation>
    </message>
    <message>
        <source>Granularity [mm]:</source>
        <translation>Granularität [mm]:</translation>
    </message>
    <message>
        <source>%1</source>
        <translation>%1</translation>
    </message>
    <message>
        <source>Significant z Positions [mm]:</source>
        <translation>Signifikante z-Positionen [mm]:</translation>
    </message>
    <message>
        <source>Property</source>
        <translation>Eigenschaft</translation>
    </message>
    <message>
        <source>Value</source>
        <translation>Wert</translation>
    </message>
    <message>
        <source>; </source>
        <comment>between two positions</comment>
        <translation>; </translation>
    </message>
</context>
<context>
    <name>InteractiveDicomUnserializerDialog</name>
    <message>
        <source>Load Dicom series</source>
        <translation>DICOM-Serie laden</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>Dateiname</translation>
    </message>
    <message>
        <source>Patient</source>
        <translation>Patient</translation>
    </message>
    <message>
        <source>Series</source>
        <translation>Serie</translation>
    </message>
    <message>
        <source>Add directory ...</source>
        <translation>Ordner hinzufügen ...</translation>
    </message>
    <message>
        <source>Add files ...</source>
        <translation>Dateien hinzufügen ...</translation>
    </message>
    <message>
        <source>Move up</source>
        <translation>Nach oben</translation>
    </message>
    <message>
        <source>Move down</source>
        <translation>Nach unten</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>Auswählen</translation>
    </message>
    <message>
        <source>Unselect</source>
        <translation>Abwählen</translation>
    </message>
    <message>
        <source>Files</source>
        <translation>Dateien</translation>
    </message>
    <message>
        <source>Property</source>
        <translation>Eigenschaft</translation>
    </message>
    <message>
        <source>Tag</source>
        <translation>Tag</translation>
    </message>
    <message>
        <source>*)</source>
        <translation>*)</translation>
    </message>
    <message>
        <source>**)</source>
        <translation>**)</translation>
    </message>
    <message>
        <source>Key: *) number of unique values **) ~ after filtering</source>
        <translation>Legende: *) Anzahl verschiedener Werte **) ~ nach dem Filtern</translation>
    </message>
    <message>
        <source>[meta property name]</source>
        <translation>[Name der Meta-Eigenschaft]</translation>
    </message>
    <message>
        <source>Axis</source>
        <translation>Achse</translation>
    </message>
    <message>
        <source>Filter</source>
        <translation>Filter</translation>
    </message>
    <message>
        <source>Filters and Axes</source>
        <translation>Filter und Achsen</translation>
    </message>
    <message>
        <source>not yet implemented</source>
        <translation>noch nicht implementiert</translation>
    </message>
    <message>
        <source>[patient]</source>
        <translation>[Patient]</translation>
    </message>
    <message>
        <source>[series]</source>
        <translation>[Serie]</translation>
    </message>
    <message>
        <source>Gathering metadata</source>
        <translation>Metadaten werden gesammelt</translation>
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
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;Open Single File ...</source>
        <translation>Einzeldatei ö&amp;ffnen ...</translation>
    </message>
    <message>
        <source>Ctrl+O</source>
        <translation>Ctrl+O</translation>
    </message>
    <message>
        <source>Open &amp;Dicom Series ...</source>
        <translation>&amp;DICOM-Serie öffnen ...</translation>
    </message>
    <message>
        <source>Open Dicom Series with Input Filter ...</source>
        <translation>DICOM-Serie mit Eingangsfilter öffnen ...</translation>
    </message>
    <message>
        <source>Close Image</source>
        <translation>Bild schließen</translation>
    </message>
    <message>
        <source>&amp;Save as Single File ...</source>
        <translation>Als Einzeldatei &amp;speichern ...</translation>
    </message>
    <message>
        <source>Ctrl+S</source>
        <translation>Ctrl+S</translation>
    </message>
    <message>
        <source>Save as Dicom Series ...</source>
        <translation>Als DICOM-Serie speichern ...</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>Image</source>
        <translation>Bild</translation>
    </message>
    <message>
        <source>New</source>
        <translation>Neu</translation>
    </message>
    <message>
        <source>New sliced contours</source>
        <translation>Neue Schichtkonturen</translation>
    </message>
    <message>
        <source>New slice selector</source>
        <translation>Neuer Schichtselektor</translation>
    </message>
    <message>
        <source>Add fragment ...</source>
        <translation>Fragment hinzufügen ...</translation>
    </message>
    <message>
        <source>Extract Edge Points ...</source>
        <translation>Kantenpunkte extrahieren ...</translation>
    </message>
    <message>
        <source>Triangulate</source>
        <translation>Triangulieren</translation>
    </message>
    <message>
        <source>Align</source>
        <translation>Ausrichten</translation>
    </message>
    <message>
        <source>Measure Thickness ...</source>
        <translation>Dicke messen ...</translation>
    </message>
    <message>
        <source>Color Triangulation</source>
        <translation>Triangulation einfärben</translation>
    </message>
    <message>
        <source>Rasterize ...</source>
        <translation>Rastern ...</translation>
    </message>
    <message>
        <source>Mirror ...</source>
        <translation>Spiegeln ...</translation>
    </message>
    <message>
        <source>Set selector plane ...</source>
        <translation>Ebene des Schichtselektors festlegen ...</translation>
    </message>
    <message>
        <source>View</source>
        <translation>Ansicht</translation>
    </message>
    <message>
        <source>Show in new view ...</source>
        <translation>In neuer Ansicht zeigen ...</translation>
    </message>
    <message>
        <source>Show metrics ...</source>
        <translation>Messwerte zeigen ...</translation>
    </message>
    <message>
        <source>Show center of mass ...</source>
        <translation>Schwerpunkt zeigen ...</translation>
    </message>
    <message>
        <source>Properties ...</source>
        <translation>Eigenschaften ...</translation>
    </message>
    <message>
        <source>Procedures</source>
        <translation>Verfahren</translation>
    </message>
    <message>
        <source>Start Segmentation of Patella ...</source>
        <translation>Segmentierung der Patella starten ...</translation>
    </message>
    <message>
        <source>Start Segmentation of Femur and Tibia ...</source>
        <translation>Segmentierung von Femur und Tibia starten ...</translation>
    </message>
    <message>
        <source>Test Mesh Alignment ...</source>
        <translation>Ausrichtung von Netzen testen ...</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>Show Online Help</source>
        <translation>Online-Hilfe anzeigen</translation>
    </message>
    <message>
        <source>How to Acknowledge ...</source>
        <translation>Tivore zitieren ...</translation>
    </message>
    <message>
        <source>About Tivore ...</source>
        <translation>Über Tivore ...</translation>
    </message>
    <message>
        <source>About Qt ...</source>
        <translation>Über Qt ...</translation>
    </message>
    <message>
        <source>Open Single File (obsolete) ...</source>
        <translation>Einzeldatei öffnen (veraltet) ...</translation>
    </message>
    <message>
        <source>Show edge point histograms</source>
        <translation>Histogramme der Kantenpunkte zeigen</translation>
    </message>
    <message>
        <source>Load Contour of Patella...</source>
        <translation>Kontur der Patella laden...</translation>
    </message>
    <message>
        <source>Load Segmentation of Patella ...</source>
        <translation>Segmentierung der Patella laden ...</translation>
    </message>
    <message>
        <source>Tivore</source>
        <translation>Tivore</translation>
    </message>
    <message>
        <source>Tissue Volume Reconstruction for cartilage of the knee</source>
        <translation>Gewebevolumen-Rekonstruktion für den Knorpel des Kniegelenks</translation>
    </message>
    <message>
        <source>Written by the Tivore developers on the VARO imaging library.</source>
        <translation>Geschrieben von den Tivore-Entwicklern auf der Grundlage der Bildverarbeitungsbibliothek VARO.</translation>
    </message>
    <message>
        <source>compiled using Qt version</source>
        <translation>kompiliert mit Qt-Version</translation>
    </message>
    <message>
        <source>as of</source>
        <translation>vom</translation>
    </message>
    <message>
        <source>About Tivore</source>
        <translation>Über Tivore</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Open a single file</source>
        <translation>Einzeldatei öffnen</translation>
    </message>
    <message>
        <source>Select a directory containing the series.</source>
        <translation>Wählen Sie den Ordner, der die Serie enthält.</translation>
    </message>
    <message>
        <source>Checking directory …</source>
        <translation>Ordner wird geprüft …</translation>
    </message>
    <message>
        <source>Opening DICOM series …</source>
        <translation>DICOM-Serie wird geöffnet …</translation>
    </message>
    <message>
        <source>Select a directory to save the series.</source>
        <translation>Wählen Sie den Ordner, in dem die Serie gespeichert werden soll.</translation>
    </message>
    <message>
        <source>Save as Dicom series</source>
        <translation>Als DICOM-Serie speichern</translation>
    </message>
    <message>
        <source>new sliced contours</source>
        <translation>neue Schichtkonturen</translation>
    </message>
    <message>
        <source>selected slice from %1</source>
        <translation>ausgewählte Schicht aus %1</translation>
    </message>
    <message>
        <source>Enter a name for the new fragment:</source>
        <translation>Geben Sie einen Namen für das neue Fragment ein:</translation>
    </message>
    <message>
        <source>Mirror %1</source>
        <translation>%1 spiegeln</translation>
    </message>
    <message>
        <source>Select the axis to be mirrored. %1 will be mirrored against the (hyper-)plane orthgonal to this axis located at the image&apos;s center with respect to this axis.</source>
        <translation>Wählen Sie die Achse, entlang der gespiegelt wird. %1 wird an der (Hyper-)Ebene gespiegelt, die senkrecht auf dieser Achse steht und sie in der Bildmitte schneidet.</translation>
    </message>
    <message>
        <source>x</source>
        <translation>x</translation>
    </message>
    <message>
        <source>y</source>
        <translation>y</translation>
    </message>
    <message>
        <source>z</source>
        <translation>z</translation>
    </message>
    <message>
        <source>t</source>
        <translation>t</translation>
    </message>
    <message>
        <source>c</source>
        <translation>c</translation>
    </message>
    <message>
        <source>Slice Selector</source>
        <translation>Schichtselektor</translation>
    </message>
    <message>
        <source>Set selected plane</source>
        <translation>Ausgewählte Ebene festlegen</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>No mesh fragments found in selection. Thickness can therefore not be measured.</source>
        <translation>In der Auswahl wurden keine Netzfragmente gefunden. Die Dicke kann daher nicht gemessen werden.</translation>
    </message>
    <message>
        <source>Thickness Measurement</source>
        <translation>Dickenmessung</translation>
    </message>
    <message>
        <source>The thickness will be measured between two fragments (which may be the same). The thickness values will be assigned to points on the base fragment.</source>
        <translation>Die Dicke wird zwischen zwei Fragmenten gemessen (es darf auch zweimal dasselbe sein). Die Dickenwerte werden den Punkten des Basisfragments zugeordnet.</translation>
    </message>
    <message>
        <source>base fragment</source>
        <translation>Basisfragment</translation>
    </message>
    <message>
        <source>remote fragment</source>
        <translation>Gegenfragment</translation>
    </message>
    <message>
        <source>neue Dickenmessung</source>
        <translation>neue Dickenmessung</translation>
    </message>
    <message>
        <source>%1 is empty, but would have to contain at least one fragment.</source>
        <translation>%1 ist leer, müsste aber mindestens ein Fragment enthalten.</translation>
    </message>
    <message>
        <source>Mesh Fragment Alignment</source>
        <translation>Ausrichtung von Netzfragmenten</translation>
    </message>
    <message>
        <source>The free fragment will be aligned to the base fragment.</source>
        <translation>Das freie Fragment wird am Basisfragment ausgerichtet.</translation>
    </message>
    <message>
        <source>free fragment</source>
        <translation>freies Fragment</translation>
    </message>
    <message>
        <source>Coloring of %1 according to %2</source>
        <translation>Einfärbung von %1 nach %2</translation>
    </message>
    <message>
        <source>%1 cannot be rasterized to a grid of %2×%3×%4 voxels: there is not enough memory for it.</source>
        <translation>%1 kann nicht auf ein Gitter von %2×%3×%4 Voxeln gerastert werden: Dafür reicht der Speicher nicht.</translation>
    </message>
    <message>
        <source>thickness of %s</source>
        <translation>Dicke von %s</translation>
    </message>
    <message>
        <source>minimum thickness of %s</source>
        <translation>minimale Dicke von %s</translation>
    </message>
    <message>
        <source>coloring of %1 according to thickness</source>
        <translation>Einfärbung von %1 nach Dicke</translation>
    </message>
    <message>
        <source>coloring of %1 according to minimum thickness</source>
        <translation>Einfärbung von %1 nach minimaler Dicke</translation>
    </message>
    <message>
        <source>Segmentation of %s</source>
        <translation>Segmentierung von %s</translation>
    </message>
    <message>
        <source>patellar cartilage</source>
        <translation>Patellaknorpel</translation>
    </message>
    <message>
        <source>cartilage bone interface</source>
        <translation>Knorpel-Knochen-Grenzfläche</translation>
    </message>
    <message>
        <source>cartilage surface</source>
        <translation>Knorpeloberfläche</translation>
    </message>
    <message>
        <source>Do you want the thickness to be automatically calculated? Note that this might impact performance during segmentation.</source>
        <translation>Soll die Dicke automatisch berechnet werden? Beachten Sie, dass dies die Segmentierung verlangsamen kann.</translation>
    </message>
    <message>
        <source>femoral cartilage</source>
        <translation>Femurknorpel</translation>
    </message>
    <message>
        <source>tibial cartilage</source>
        <translation>Tibiaknorpel</translation>
    </message>
    <message>
        <source>femoral cartilage bone interface</source>
        <translation>Knorpel-Knochen-Grenzfläche des Femurs</translation>
    </message>
    <message>
        <source>femoral cartilage surface</source>
        <translation>Oberfläche des Femurknorpels</translation>
    </message>
    <message>
        <source>tibial cartilage bone interface</source>
        <translation>Knorpel-Knochen-Grenzfläche der Tibia</translation>
    </message>
    <message>
        <source>tibial cartilage surface</source>
        <translation>Oberfläche des Tibiaknorpels</translation>
    </message>
    <message>
        <source>Fragments in %1</source>
        <translation>Fragmente in %1</translation>
    </message>
    <message>
        <source>base</source>
        <translation>Basis</translation>
    </message>
    <message>
        <source>free</source>
        <translation>frei</translation>
    </message>
    <message>
        <source>distance of aligned from base fragment</source>
        <translation>Abstand des ausgerichteten Fragments vom Basisfragment</translation>
    </message>
    <message>
        <source>coloring of base fragment according to distance of aligned fragment</source>
        <translation>Einfärbung des Basisfragments nach dem Abstand des ausgerichteten Fragments</translation>
    </message>
    <message>
        <source>Load the segmentation</source>
        <translation>Segmentierung laden</translation>
    </message>
    <message>
        <source>Reload of %1</source>
        <translation>%1 (neu geladen)</translation>
    </message>
    <message>
        <source>#in-plane centers of mass
</source>
        <translation>#Schwerpunkte in der Schichtebene
</translation>
    </message>
    <message>
        <source>#slice	x	y
</source>
        <translation>#Schicht	x	y
</translation>
    </message>
    <message>
        <source>%1	%2	%3
</source>
        <translation>%1	%2	%3
</translation>
    </message>
    <message>
        <source>Center of Mass of %1</source>
        <translation>Schwerpunkt von %1</translation>
    </message>
    <message>
        <source>In-plane Centers of Mass of %1 (voxel values minus 100) copied to clipboard.</source>
        <translation>Schwerpunkte von %1 in der Schichtebene (Voxelwerte minus 100) in die Zwischenablage kopiert.</translation>
    </message>
    <message>
        <source>Select Thickness Definition</source>
        <translation>Dickendefinition wählen</translation>
    </message>
    <message>
        <source>The thickness of an irregularly shaped object may be defined in several ways. Select the definition to be used in this thickness measurement.</source>
        <translation>Die Dicke eines unregelmäßig geformten Objekts lässt sich auf verschiedene Weise definieren. Wählen Sie die Definition, die bei dieser Dickenmessung gelten soll.</translation>
    </message>
    <message>
        <source>perpendicular to %1</source>
        <translation>senkrecht zu %1</translation>
    </message>
    <message>
        <source>minimal distance</source>
        <translation>minimaler Abstand</translation>
    </message>
    <message>
        <source>Color %1</source>
        <translation>%1 einfärben</translation>
    </message>
    <message>
        <source>Select the fragment of %1 you want to be colored.</source>
        <translation>Wählen Sie das Fragment von %1, das eingefärbt werden soll.</translation>
    </message>
    <message>
        <source>Set up rasterization of %1</source>
        <translation>Rasterung von %1 einrichten</translation>
    </message>
    <message>
        <source>all supported Files (*.dcm *.mhd *.bmp *.vis *.hdr)
DICOM Images (*.dcm)
Meta Images (*.mhd)
Windows Bitmaps (*.bmp)
Zavivaroru VIS Files (*.vis)
Analyze Image (*.hdr)</source>
        <translation>alle unterstützten Dateien (*.dcm *.mhd *.bmp *.vis *.hdr)
DICOM-Bilder (*.dcm)
MetaImage-Bilder (*.mhd)
Windows-Bitmaps (*.bmp)
Zavivaroru-VIS-Dateien (*.vis)
Analyze-Bild (*.hdr)</translation>
    </message>
    <message>
        <source>Reading DICOM files …</source>
        <translation>DICOM-Dateien werden gelesen …</translation>
    </message>
    <message>
        <source>The contours “%1” have changed since they were last saved.</source>
        <translation>Die Konturen „%1“ wurden seit dem letzten Speichern geändert.</translation>
    </message>
    <message>
        <source>Do you want to save them before they are closed?</source>
        <translation>Möchten Sie sie vor dem Schließen speichern?</translation>
    </message>
    <message>
        <source>%1 cannot be rasterized to a grid of %2×%3×%4 voxels: no off-screen OpenGL framebuffer of that size could be made.</source>
        <translation>%1 kann nicht in ein Gitter von %2×%3×%4 Voxeln gerastert werden: Es konnte kein Offscreen-OpenGL-Framebuffer dieser Größe angelegt werden.</translation>
    </message>
    <message>
        <source>all supported Files (*.mhd *.bmp *.vis *.hdr)
Meta Images (*.mhd)
Windows Bitmaps (*.bmp)
Zavivaroru VIS Files (*.vis)
Analyze Image (*.hdr)</source>
        <translation>alle unterstützten Dateien (*.mhd *.bmp *.vis *.hdr)
MetaImage-Bilder (*.mhd)
Windows-Bitmaps (*.bmp)
Zavivaroru-VIS-Dateien (*.vis)
Analyze-Bild (*.hdr)</translation>
    </message>
    <message>
        <source>Not loaded:</source>
        <translation>Nicht geladen:</translation>
    </message>
    <message numerus="yes">
        <source>%1 DICOM series will be loaded.</source>
        <translation>
            <numerusform>%1 DICOM-Serie wird geladen.</numerusform>
            <numerusform>%1 DICOM-Serien werden geladen.</numerusform>
        </translation>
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
    <name>QCoreApplication</name>
    <message>
        <source>Text file</source>
        <translation>Textdatei</translation>
    </message>
    <message>
        <source>Zavivaroru VIS format</source>
        <translation>Zavivaroru-VIS-Format</translation>
    </message>
    <message>
        <source>Text (tab separated values)</source>
        <translation>Text (tabulatorgetrennte Werte)</translation>
    </message>
    <message>
        <source>Analyze file</source>
        <translation>Analyze-Datei</translation>
    </message>
    <message>
        <source>MetaImage file</source>
        <translation>MetaImage-Datei</translation>
    </message>
    <message>
        <source>Windows bitmap</source>
        <translation>Windows-Bitmap</translation>
    </message>
    <message>
        <source>Dicom file</source>
        <translation>DICOM-Datei</translation>
    </message>
    <message>
        <source>Dicom Series</source>
        <translation>DICOM-Serie</translation>
    </message>
    <message>
        <source>Sliced Contours</source>
        <translation>Schichtkonturen</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>The image being loaded consists of %1x%2x%3 voxels without information on physical dimensions. Enter one voxel&apos;s dimensions.</source>
        <translation>Das zu ladende Bild besteht aus %1x%2x%3 Voxeln ohne Angabe der physikalischen Abmessungen. Geben Sie die Abmessungen eines Voxels ein.</translation>
    </message>
    <message>
        <source>voxel x size:</source>
        <translation>Voxelgröße in x:</translation>
    </message>
    <message>
        <source>voxel y size:</source>
        <translation>Voxelgröße in y:</translation>
    </message>
    <message>
        <source>voxel z size:</source>
        <translation>Voxelgröße in z:</translation>
    </message>
    <message>
        <source>mm</source>
        <translation>mm</translation>
    </message>
    <message>
        <source>%1 will be rasterized to a rectilinear grid image. Enter the grid spacing and grid size (in voxels) below.</source>
        <translation>%1 wird in ein Bild auf einem rechtwinkligen Gitter gerastert. Geben Sie unten den Gitterabstand und die Gittergröße (in Voxeln) ein.</translation>
    </message>
    <message>
        <source>voxel x size [mm]:</source>
        <translation>Voxelgröße in x [mm]:</translation>
    </message>
    <message>
        <source>voxel y size [mm]:</source>
        <translation>Voxelgröße in y [mm]:</translation>
    </message>
    <message>
        <source>voxel z size [mm]:</source>
        <translation>Voxelgröße in z [mm]:</translation>
    </message>
    <message>
        <source>rastered image x size [voxels]:</source>
        <translation>Größe des Rasterbilds in x [Voxel]:</translation>
    </message>
    <message>
        <source>rastered image y size [voxels]:</source>
        <translation>Größe des Rasterbilds in y [Voxel]:</translation>
    </message>
    <message>
        <source>rastered image z size [voxels]:</source>
        <translation>Größe des Rasterbilds in z [Voxel]:</translation>
    </message>
    <message>
        <source>The voxel size was not given.</source>
        <translation>Die Voxelgröße wurde nicht angegeben.</translation>
    </message>
</context>
<context>
    <name>QStackedSliceView</name>
    <message>
        <source>Stacked Slice View</source>
        <translation>Schichtstapelansicht</translation>
    </message>
    <message>
        <source>x = %L1 mm; y = %L2 mm; z = %L3 mm</source>
        <translation>x = %L1 mm; y = %L2 mm; z = %L3 mm</translation>
    </message>
    <message>
        <source>Tracing edges requires a Sliced Contours Fragment to be selected for editing.</source>
        <translation>Zum Nachzeichnen von Kanten muss ein Fragment von Schichtkonturen zum Bearbeiten ausgewählt sein.</translation>
    </message>
    <message>
        <source>%1 mm will be replaced.</source>
        <translation>%1 mm werden ersetzt.</translation>
    </message>
    <message>
        <source>Use the left button of the mouse first to set a start point.</source>
        <translation>Setzen Sie zuerst mit der linken Maustaste einen Startpunkt.</translation>
    </message>
    <message>
        <source>Guessing edges requires a Sliced Contours Fragment to be selected for editing.</source>
        <translation>Zum Schätzen von Kanten muss ein Fragment von Schichtkonturen zum Bearbeiten ausgewählt sein.</translation>
    </message>
    <message>
        <source>Unable to guess a segment.</source>
        <translation>Es konnte kein Segment geschätzt werden.</translation>
    </message>
    <message>
        <source>Erasing single contour points not yet implemented. Hold the Shift key and click to erase a contour segment.</source>
        <translation>Das Radieren einzelner Konturpunkte ist noch nicht implementiert. Halten Sie die Umschalttaste gedrückt und klicken Sie, um ein Kontursegment zu radieren.</translation>
    </message>
    <message>
        <source>Erasing requires a Sliced Contours Fragment to be selected for editing.</source>
        <translation>Zum Radieren muss ein Fragment von Schichtkonturen zum Bearbeiten ausgewählt sein.</translation>
    </message>
</context>
<context>
    <name>QStackedSliceViewer</name>
    <message>
        <source>Stacked Slice Viewer</source>
        <translation>Schichtstapel-Betrachter</translation>
    </message>
    <message>
        <source>Perspective</source>
        <translation>Perspektive</translation>
    </message>
    <message>
        <source>allows to adjust the parameters of the projection</source>
        <translation>stellt die Parameter der Projektion ein</translation>
    </message>
    <message>
        <source>Window</source>
        <translation>Fenster</translation>
    </message>
    <message>
        <source>allows to adjust brightness and contrast</source>
        <translation>stellt Helligkeit und Kontrast ein</translation>
    </message>
    <message>
        <source>Move</source>
        <translation>Verschieben</translation>
    </message>
    <message>
        <source>enables moving the displayed image around the screen</source>
        <translation>verschiebt das angezeigte Bild auf dem Bildschirm</translation>
    </message>
    <message>
        <source>Zoom</source>
        <translation>Zoom</translation>
    </message>
    <message>
        <source>allows to adjust the magnification of the display</source>
        <translation>stellt die Vergrößerung der Anzeige ein</translation>
    </message>
    <message>
        <source>Trace</source>
        <translation>Nachzeichnen</translation>
    </message>
    <message>
        <source>enables drawing contours along automatically detected edge points</source>
        <translation>zeichnet Konturen entlang automatisch erkannter Kantenpunkte</translation>
    </message>
    <message>
        <source>Guess</source>
        <translation>Schätzen</translation>
    </message>
    <message>
        <source>enables semi-automatic detection of contours</source>
        <translation>erkennt Konturen halbautomatisch</translation>
    </message>
    <message>
        <source>Erase</source>
        <translation>Radieren</translation>
    </message>
    <message>
        <source>can be used to delete contour points or segments</source>
        <translation>löscht Konturpunkte oder Segmente</translation>
    </message>
    <message>
        <source>Load</source>
        <translation>Laden</translation>
    </message>
    <message>
        <source>enables loading contours of all slices</source>
        <translation>lädt die Konturen aller Schichten</translation>
    </message>
    <message>
        <source>Screenshot</source>
        <translation>Bildschirmfoto</translation>
    </message>
    <message>
        <source>Image Composition Tree</source>
        <translation>Bildzusammensetzung</translation>
    </message>
    <message>
        <source>The screenshot could not be saved.</source>
        <translation>Das Bildschirmfoto konnte nicht gespeichert werden.</translation>
    </message>
    <message>
        <source>Save Screenshot as</source>
        <translation>Bildschirmfoto speichern unter</translation>
    </message>
    <message>
        <source>JPEG Image (*.jpg)
Portable Network Graphics (*.png)</source>
        <translation>JPEG-Bild (*.jpg)
Portable Network Graphics (*.png)</translation>
    </message>
</context>
<context>
    <name>RasterizerObject</name>
    <message>
        <source>Rasterization of %1</source>
        <translation>Rasterung von %1</translation>
    </message>
    <message>
        <source>raster value</source>
        <translation>Rasterwert</translation>
    </message>
</context>
<context>
    <name>SaveFailure</name>
    <message>
        <source>The image could not be written in this format.</source>
        <translation>Das Bild konnte in diesem Format nicht geschrieben werden.</translation>
    </message>
    <message>
        <source>There is no space left on the disk.</source>
        <translation>Auf dem Datenträger ist kein Platz mehr frei.</translation>
    </message>
    <message>
        <source>You have no permission to write there.</source>
        <translation>Sie haben keine Berechtigung, dort zu schreiben.</translation>
    </message>
    <message>
        <source>The disk can only be read.</source>
        <translation>Der Datenträger kann nur gelesen werden.</translation>
    </message>
    <message>
        <source>The folder does not exist.</source>
        <translation>Der Ordner existiert nicht.</translation>
    </message>
    <message>
        <source>A part of the path is not a folder.</source>
        <translation>Ein Teil des Pfades ist kein Ordner.</translation>
    </message>
    <message>
        <source>A folder has that name.</source>
        <translation>Ein Ordner trägt diesen Namen.</translation>
    </message>
    <message>
        <source>Something that is not a file has that name.</source>
        <translation>Etwas, das keine Datei ist, trägt diesen Namen.</translation>
    </message>
    <message>
        <source>The file would be larger than the system allows.</source>
        <translation>Die Datei wäre größer, als das System erlaubt.</translation>
    </message>
    <message>
        <source>The name is too long.</source>
        <translation>Der Name ist zu lang.</translation>
    </message>
    <message>
        <source>“%1”: %2</source>
        <translation>„%1“: %2</translation>
    </message>
    <message>
        <source>A device has that name.</source>
        <translation>Ein Gerät trägt diesen Namen.</translation>
    </message>
    <message>
        <source>A pipe has that name.</source>
        <translation>Eine Pipe trägt diesen Namen.</translation>
    </message>
    <message>
        <source>A socket has that name.</source>
        <translation>Ein Socket trägt diesen Namen.</translation>
    </message>
    <message>
        <source>Every file saved so far was put back: nothing has changed.</source>
        <translation>Jede bisher gespeicherte Datei wurde zurückgesetzt: Nichts hat sich geändert.</translation>
    </message>
    <message>
        <source>Not every file saved so far could be put back.</source>
        <translation>Nicht jede bisher gespeicherte Datei konnte zurückgesetzt werden.</translation>
    </message>
    <message>
        <source>New: %1.</source>
        <translation>Neu: %1.</translation>
    </message>
    <message>
        <source>Still the earlier ones: %1.</source>
        <translation>Noch die früheren: %1.</translation>
    </message>
    <message>
        <source>Files that another program wrote have the names of the files to save; they are not replaced, and nothing was saved: %1.</source>
        <translation>Dateien, die ein anderes Programm geschrieben hat, tragen die Namen der zu speichernden Dateien; sie werden nicht ersetzt, und es wurde nichts gespeichert: %1.</translation>
    </message>
    <message>
        <source>The image was saved, but backups of the files it replaced could not be removed: %1. Until the image is saved there again, opening these files is refused as a save that was cut off.</source>
        <translation>Das Bild wurde gespeichert, aber Sicherungen der ersetzten Dateien konnten nicht entfernt werden: %1. Bis das Bild dort erneut gespeichert wird, wird das Öffnen dieser Dateien als abgebrochenes Speichern verweigert.</translation>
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
    <name>SlicedContoursTriangulator</name>
    <message>
        <source>Triangulation of %1</source>
        <translation>Triangulation von %1</translation>
    </message>
    <message>
        <source>%1 (triangulated)</source>
        <translation>%1 (trianguliert)</translation>
    </message>
</context>
<context>
    <name>SlicedMetricsModel</name>
    <message>
        <source>MaxThicknes</source>
        <translation>Maximale Dicke</translation>
    </message>
    <message>
        <source>AvMaxThickness</source>
        <translation>Mittlere Maximaldicke</translation>
    </message>
    <message>
        <source>MeanThickness</source>
        <translation>Mittlere Dicke</translation>
    </message>
    <message>
        <source>StdThickness</source>
        <translation>Standardabweichung der Dicke</translation>
    </message>
    <message>
        <source>Sliced metrics cannot be computed for this image.</source>
        <translation>Für dieses Bild lassen sich keine Messwerte je Schicht berechnen.</translation>
    </message>
    <message>
        <source>%L1 mm^2</source>
        <translation>%L1 mm^2</translation>
    </message>
    <message>
        <source>%L1 mm^3</source>
        <translation>%L1 mm^3</translation>
    </message>
    <message>
        <source>unavailable</source>
        <translation>nicht verfügbar</translation>
    </message>
    <message>
        <source>%L1 mm</source>
        <translation>%L1 mm</translation>
    </message>
    <message>
        <source>at z = %L1 mm</source>
        <translation>bei z = %L1 mm</translation>
    </message>
    <message>
        <source>area/length of section at z = %L1 mm</source>
        <translation>Fläche/Länge in der Schicht bei z = %L1 mm</translation>
    </message>
    <message>
        <source>Total</source>
        <translation>Gesamt</translation>
    </message>
    <message>
        <source>Total (corrected)</source>
        <translation>Gesamt (korrigiert)</translation>
    </message>
</context>
<context>
    <name>SlicedMetricsViewer</name>
    <message>
        <source>Metrics of %1</source>
        <translation>Messwerte von %1</translation>
    </message>
</context>
<context>
    <name>TriMeshAligner</name>
    <message>
        <source>%1 aligned to %2</source>
        <translation>%1 ausgerichtet an %2</translation>
    </message>
</context>
<context>
    <name>TriMeshDistanceMeasurer</name>
    <message>
        <source>some distance measurer for triangle meshes</source>
        <translation>ein Abstandsmesser für Dreiecksnetze</translation>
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
