<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es" sourcelanguage="en">
<context>
    <name>UpdateCheck</name>
    <message>
        <source>There is a new version (%1) of Zorimvel available. Do you want to download it now?</source>
        <translation>Hay una nueva versión (%1) de Zorimvel disponible. ¿Desea descargarla ahora?</translation>
    </message>
    <message>
        <source>Select where to save the file</source>
        <translation>Seleccione dónde guardar el archivo</translation>
    </message>
    <message>
        <source>Downloading file</source>
        <translation>Descargando archivo</translation>
    </message>
    <message>
        <source>Please wait</source>
        <translation>Espere, por favor</translation>
    </message>
    <message>
        <source>Downloaded the file &quot;%1&quot; successfully to the folder you have chosen.</source>
        <translation>El archivo &quot;%1&quot; se ha descargado correctamente en la carpeta elegida.</translation>
    </message>
    <message>
        <source>Error in file download</source>
        <translation>Error al descargar el archivo</translation>
    </message>
    <message>
        <source>Nothing new to download right now. Please come back later</source>
        <translation>No hay nada nuevo que descargar por ahora. Vuelva a intentarlo más tarde</translation>
    </message>
</context>
</TS>
