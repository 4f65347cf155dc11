<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es" sourcelanguage="en">
<context>
    <name>TVSTEWindow</name>
    <message>
        <source>Active</source>
        <translation>Activo</translation>
    </message>
    <message>
        <source>Active or silent</source>
        <translation>Activo o en silencio</translation>
    </message>
    <message>
        <source>Delete saved</source>
        <translation>Borrar guardado</translation>
    </message>
    <message>
        <source>Delete this program data from the configuration settings and replace it with the default data</source>
        <translation>Borrar los datos de este programa de la configuración y sustituirlos por los datos predeterminados</translation>
    </message>
    <message>
        <source>Mix &quot;dry&quot; and &quot;wet&quot; 50/50</source>
        <translation>Mezclar &quot;seco&quot; y &quot;efecto&quot; 50/50</translation>
    </message>
    <message>
        <source>Mix (50/50)</source>
        <translation>Mezcla (50/50)</translation>
    </message>
    <message>
        <source>Output is 100% effect</source>
        <translation>La salida es 100% efecto</translation>
    </message>
    <message>
        <source>Press &lt;Esc&gt; to close</source>
        <translation>Pulse &lt;Esc&gt; para cerrar</translation>
    </message>
    <message>
        <source>Process mode</source>
        <translation>Modo de proceso</translation>
    </message>
    <message>
        <source>Program</source>
        <translation>Programa</translation>
    </message>
    <message>
        <source>Program has changed</source>
        <translation>El programa ha cambiado</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>Reemplazar</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Reiniciar</translation>
    </message>
    <message>
        <source>Reset the VST</source>
        <translation>Reiniciar el VST</translation>
    </message>
    <message>
        <source>Save changes</source>
        <translation>Guardar cambios</translation>
    </message>
    <message>
        <source>Save data for this program in Zorimvel's configuration setting</source>
        <translation>Guardar los datos de este programa en la configuración de Zorimvel</translation>
    </message>
    <message>
        <source>Select program</source>
        <translation>Elegir programa</translation>
    </message>
    <message>
        <source>The original parameters will be restored after you restart Zorimvel</source>
        <translation>Los parámetros originales se restaurarán cuando reinicie Zorimvel</translation>
    </message>
    <message>
        <source>VST Effect</source>
        <translation>Efecto VST</translation>
    </message>
</context>
</TS>
