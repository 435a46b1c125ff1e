<?xml version="1.0" encoding="UTF-8"?>
<!-- The user's tasks: done and delete boxes, compared with the state they were drawn in. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="common.xsl"/>
  <xsl:output method="html" encoding="UTF-8"/>
  <xsl:template match="/">
    <xsl:call-template name="dialog">
      <xsl:with-param name="body">

        <form class="dialog" id="tasks" method="post" action="/command.shtml">
          <xsl:call-template name="hidden"/>
          <input type="hidden" name="type" value="task_list"/>
          <table class="grid tasks">
            <tr><th>Task</th><th>Done</th><th>Delete</th></tr>
            <xsl:for-each select="//tasklist/Task">
              <xsl:variable name="done" select="@e_iPercent = '100' or (@e_dtcompleted and @e_dtcompleted != '')"/>
              <tr class="task" data-uid="{@e_uid}">
                <td class="summary"><xsl:value-of select="@e_Summary"/></td>
                <td>
                  <input type="hidden" value="1" data-name="statedone_" data-uid="{@e_uid}" data-rid="{@e_rid}" data-calid="{@e_Calid}">
                    <xsl:attribute name="data-name-end"><xsl:choose><xsl:when test="$done">_on</xsl:when><xsl:otherwise>_off</xsl:otherwise></xsl:choose></xsl:attribute>
                  </input>
                  <input type="checkbox" id="done-{position()}" value="on" data-name="informdone_" data-uid="{@e_uid}" data-rid="{@e_rid}" data-calid="{@e_Calid}">
                    <xsl:if test="$done"><xsl:attribute name="checked">checked</xsl:attribute></xsl:if>
                  </input>
                </td>
                <td><input type="checkbox" id="delete-{position()}" value="on" data-name="informdelete_" data-uid="{@e_uid}" data-rid="{@e_rid}" data-calid="{@e_Calid}"/></td>
              </tr>
            </xsl:for-each>
          </table>
          <p><input type="submit" id="save" value="Save"/></p>
          <xsl:call-template name="keys"/>
        </form>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>
</xsl:stylesheet>
