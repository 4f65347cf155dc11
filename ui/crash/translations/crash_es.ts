<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>TExceptionDialog</name>
    <message>
        <source>Save error report</source>
        <translation>Guardar el informe de error</translation>
    </message>
    <message>
        <source>Zip archives (*.zip)</source>
        <translation>Archivos zip (*.zip)</translation>
    </message>
    <message>
        <source>%1 - application error</source>
        <translation>%1 - error de la aplicación</translation>
    </message>
    <message>
        <source>There was an error during the execution of this program. Please send this report to Zorimvel's author for analysis.</source>
        <translation>Se produjo un error durante la ejecución de este programa. Envíe este informe al autor de Zorimvel para su análisis.</translation>
    </message>
    <message>
        <source>&amp;Send error report</source>
        <translation>&amp;Enviar informe de error</translation>
    </message>
    <message>
        <source>Save bug report</source>
        <translation>Guardar el informe</translation>
    </message>
    <message>
        <source>The error report could not be sent (%1).</source>
        <translation>No se pudo enviar el informe de error (%1).</translation>
    </message>
    <message>
        <source>The error report was saved to %1</source>
        <translation>El informe de error se guardó en %1</translation>
    </message>
    <message>
        <source>The error report could not be saved to %1</source>
        <translation>No se pudo guardar el informe de error en %1</translation>
    </message>
    <message>
        <source>The error report could not be written (%1).</source>
        <translation>No se pudo escribir el informe de error (%1).</translation>
    </message>
    <message>
        <source>Thanks for your cooperation!</source>
        <translation>¡Gracias por su colaboración!</translation>
    </message>
</context>
</TS>
